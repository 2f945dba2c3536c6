#pragma once

#include "core/Scheduler.h"

#include <QDateTime>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A manual clock: timers fire only inside advance(), in time order, on the calling thread.
// Installs its clock as the shared scheduler for its lifetime; a thread still holding that clock
// afterwards keeps it alive.
class FakeScheduler : public Scheduler {
public:
    explicit FakeScheduler(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    ~FakeScheduler() override;

    QDateTime now() const override;
    double uptime() const override;
    Timer schedule(double seconds, bool repeating, std::function<void()> fn) override;

    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(double seconds);
    // Moves the clock forward at once, as after a stalled or suspended machine: each timer that fell
    // due fires once at the new time and a repeating one goes on from there, as Qt's timers do
    // instead of catching up on every missed tick.
    void stall(double seconds);
    // Number of timers still valid.
    int pendingTimers() const;
    // Delay until the next valid timer, or a negative number when there is none.
    double nextDue() const;
    // Delays until every valid one-shot timer, soonest first.
    QList<double> oneShotsDue() const;
    // From another thread than the one moving the clock: until the clock reads `uptime` or later,
    // at most boundMs of real time; whether it got there.
    bool waitForUptime(double uptime, int boundMs = 60000) const;
    // Valid timers set on the network thread: the deadlines of the HTTP exchanges under way.
    int pendingExchanges() const;
    // Runs the event loop until no HTTP exchange holds a deadline on this clock and the shared
    // session's completions have run, so a following advance() cannot time out a reply that is
    // merely slow to arrive. Wait for the expected requests first: an exchange sets its deadline
    // when it starts.
    bool waitForExchanges(int timeoutMs = 20000) const;
    // For a request its peer has already seen: the exchange sets its deadline on the network thread
    // just after handing the request over, so the peer may see it first. Waits until the network
    // thread is past that, then advance(seconds). False when the network thread did not get there.
    bool advanceOnceStarted(double seconds, int timeoutMs = 20000);
    // advance() one due time at a time, letting every exchange the fired timers start finish
    // before the clock moves on; false when one of them did not finish.
    bool advanceSettled(double seconds);

private:
    void move(double seconds, bool stalled);
    // Until what was posted to the network thread before this call has run there.
    static bool networkThreadCaughtUp(int timeoutMs);

    struct Entry {
        double due;
        double interval;
        bool repeating;
        quint64 order;
        std::function<void()> fn;
        Timer handle;
        bool network;
    };

    struct Clock : Scheduler {
        QDateTime now() const override;
        double uptime() const override;
        Timer schedule(double seconds, bool repeating, std::function<void()> fn) override;

        QDateTime start;
        double elapsed = 0;
        quint64 order = 0;
        mutable std::recursive_mutex mutex;
        mutable std::condition_variable_any moved;
        std::vector<Entry> timers;
    };
    std::shared_ptr<Clock> m_clock;
};
