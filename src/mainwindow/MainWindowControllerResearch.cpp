// The Research tab.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupResearchView()
{
    researchContentView = new PlaceholderPage("Research");
    addTabView(researchContentView);
}

void MainWindowController::reloadResearchHistory()
{
    // The Research page reloads its saved sessions here.
}
