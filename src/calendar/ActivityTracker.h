#pragma once

#include "core/Scheduler.h"

#include <QDateTime>

// When the user was last active and what arrived since: counts of new calendar events, messages and
// missed calls. A record only; no code fills it yet.
class ActivityTracker {
public:
    static constexpr double awayThreshold = 0;  // seconds; not chosen yet

    QDateTime lastActiveTime;
    bool isTracking = false;
    Timer activityTimer;
    int newCalendarEvents = 0;
    int newMessages = 0;
    int missedCalls = 0;

    ~ActivityTracker()
    {
        if (activityTimer)
            activityTimer->invalidate();
    }
};
