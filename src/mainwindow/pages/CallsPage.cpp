#include "mainwindow/pages/CallsPage.h"

#include "mainwindow/PlaceholderPage.h"

CallsPage::CallsPage(PageContext &context) : TabPage(context, "Calls") {}

void CallsPage::build()
{
    setupCallsView();
}

void CallsPage::setupCallsView()
{
    setBody(new PlaceholderPage("Calls"));
}

void CallsPage::reloadCallHistory()
{
    // The Calls page reloads its call history here.
}

void CallsPage::refreshOnShow()
{
    reloadCallHistory();
}
