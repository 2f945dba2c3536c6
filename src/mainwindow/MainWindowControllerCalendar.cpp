// The Calendar tab.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupCalendarView()
{
    calendarContentView = new PlaceholderPage("Calendar");
    addTabView(calendarContentView);
}

void MainWindowController::refreshCalendarEvents()
{
    // The Calendar page loads the shown day or week here.
}
