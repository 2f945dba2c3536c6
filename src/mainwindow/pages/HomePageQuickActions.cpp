#include "mainwindow/pages/HomePage.h"

void HomePage::showRecentNotes()
{
    // The recent-notes panel and its spoken summary open here.
}

void HomePage::showTodaySchedule()
{
    // Today's schedule opens here in the results panel.
}

void HomePage::processQuickAction(const QString &query)
{
    // Free queries go to the agent from here.
    Q_UNUSED(query);
}
