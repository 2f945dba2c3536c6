// The Personality and Modes tabs.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupPersonalityView()
{
    personalityContentView = new PlaceholderPage("Personality");
    addTabView(personalityContentView);
}

void MainWindowController::refreshPersonalityView()
{
    // The Personality page shows its result or its intro here.
}

void MainWindowController::fetchAndDisplayArchetype()
{
    // The archetype of the device's user is loaded and shown here.
}

QWidget *MainWindowController::createModesView()
{
    return new PlaceholderPage("Modes");
}
