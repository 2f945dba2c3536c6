#pragma once

#include "core/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The total and idle time-outs of one exchange that lives on the network thread. Bytes only move
// the last-activity mark (touch); one timer runs per idle period rather than one per chunk.
class TransferDeadlines {
public:
    struct Limits {
        double idle = 0;  // seconds without bytes; 0: none
        double total = 0; // seconds for the whole exchange; 0: none
    };

    // onTimeOut runs on the network thread while owner lives and stop() has not been called.
    void start(Limits limits, QObject *owner, std::function<void()> onTimeOut);
    void touch();
    void stop();

private:
    void scheduleIdleCheck(double delay);
    void checkIdle();
    void fire();

    Limits m_limits;
    QPointer<QObject> m_owner;
    std::function<void()> m_onTimeOut;
    bool m_stopped = false;
    double m_lastActivity = 0;
    Timer m_idleTimer;
    Timer m_totalTimer;
};
