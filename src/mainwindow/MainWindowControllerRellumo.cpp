// The Rellumo tab (in-call assistant screen).
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupRellumoView()
{
    rellumoContentView = new PlaceholderPage("Rellumo");
    addTabView(rellumoContentView, currentView != "Rellumo");
}
