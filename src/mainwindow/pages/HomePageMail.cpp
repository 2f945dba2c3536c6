#include "mainwindow/pages/HomePage.h"

void HomePage::checkGmailAccessAndLoadEmails()
{
    // The mail access check and the recent-messages cache start here.
}

void HomePage::showGmailPopup()
{
    // The recent messages open here in the results panel.
}
