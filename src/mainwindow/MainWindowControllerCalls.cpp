// The Calls tab.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupCallsView()
{
    callsContentView = new PlaceholderPage("Calls");
    addTabView(callsContentView);
}

void MainWindowController::reloadCallHistory()
{
    // The Calls page reloads its call history here.
}
