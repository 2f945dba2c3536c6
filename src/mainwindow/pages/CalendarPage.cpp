#include "mainwindow/pages/CalendarPage.h"

#include "core/Scheduler.h"
#include "mainwindow/PlaceholderPage.h"

CalendarPage::CalendarPage(PageContext &context)
    : TabPage(context, "Calendar"), selectedCalendarDate(Scheduler::shared().now())
{
}

void CalendarPage::build()
{
    setupCalendarView();
}

void CalendarPage::setupCalendarView()
{
    setBody(new PlaceholderPage("Calendar"));
}

void CalendarPage::refreshCalendarEvents()
{
    // The Calendar page loads the shown day or week here.
}

void CalendarPage::refreshOnShow()
{
    refreshCalendarEvents();
}
