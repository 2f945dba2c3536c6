#pragma once

// The user's calendars. For now it only keeps whether the user allowed access to them.
// Main thread only.
class CalendarService {
public:
    static CalendarService &shared();

    // Grants the flag at once when access is already given, asks the user when the question is
    // still open, and otherwise opens the calendar privacy settings.
    void requestCalendarAccess();

    bool hasCalendarAccess = false;
};
