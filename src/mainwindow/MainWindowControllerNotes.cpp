// The Notes tab.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupNotesView()
{
    notesContentView = new PlaceholderPage("Notes");
    addTabView(notesContentView);
}

void MainWindowController::refreshNotes()
{
    // The Notes page fetches the device's notes here and then redraws its list.
}

void MainWindowController::updateNotesView()
{
    // The Notes page redraws its list here.
}
