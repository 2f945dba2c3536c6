// The History tab and the usage statistics.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupHistoryView()
{
    historyContentView = new PlaceholderPage("History");
    addTabView(historyContentView);
}

void MainWindowController::fetchHistoryFromServer()
{
    // The History page loads the server's entries here.
}

void MainWindowController::updateHistoryView()
{
    // The History page redraws its filtered, grouped list here.
}

void MainWindowController::refreshStats()
{
    // The statistics service is asked for the device's usage figures here.
}

void MainWindowController::updateStatsDisplay()
{
    // The statistics labels are written here.
}
