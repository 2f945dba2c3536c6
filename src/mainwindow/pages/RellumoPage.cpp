#include "mainwindow/pages/RellumoPage.h"

#include "mainwindow/PlaceholderPage.h"

RellumoPage::RellumoPage(PageContext &context) : TabPage(context, "Rellumo") {}

void RellumoPage::build()
{
    setupRellumoView();
}

void RellumoPage::setupRellumoView()
{
    setBody(new PlaceholderPage("Rellumo"));
}
