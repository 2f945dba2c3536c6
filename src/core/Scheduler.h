#pragma once

#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

// A scheduled block. Invalidate it from any thread; a fired one-shot timer is no longer valid.
class TimerHandle {
public:
    void invalidate();
    bool isValid() const { return !m_cancelled && !m_fired; }

private:
    friend class SystemScheduler;
    friend class FakeScheduler;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_fired{false};
    std::mutex m_mutex;
    QPointer<QTimer> m_timer;
};
using Timer = std::shared_ptr<TimerHandle>;

// Every timer and every reading of the clock goes through the scheduler, so tests can replace it
// with a fake clock that advances in virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual QDateTime now() const = 0;
    // Seconds on a monotonic clock, for measuring durations.
    virtual double uptime() const = 0;
    // Runs fn on the main thread after `seconds` (again every `seconds` when repeating).
    // Callable from any thread.
    virtual Timer schedule(double seconds, bool repeating, std::function<void()> fn) = 0;

    Timer after(double seconds, std::function<void()> fn) { return schedule(seconds, false, std::move(fn)); }
    Timer every(double seconds, std::function<void()> fn) { return schedule(seconds, true, std::move(fn)); }

    static class SchedulerRef shared();
    // Replaces the shared scheduler (tests); nullptr restores the system clock. A caller on another
    // thread that still holds the old one keeps it alive until it is done.
    static void setShared(std::shared_ptr<Scheduler> scheduler);
    // Puts the system scheduler back, only while `scheduler` is the shared one.
    static void unsetShared(const Scheduler *scheduler);
};

// The shared scheduler, kept alive for as long as this is held.
class SchedulerRef {
public:
    explicit SchedulerRef(std::shared_ptr<Scheduler> scheduler) : m_scheduler(std::move(scheduler)) {}

    QDateTime now() const { return m_scheduler->now(); }
    double uptime() const { return m_scheduler->uptime(); }
    Timer schedule(double seconds, bool repeating, std::function<void()> fn) const
    {
        return m_scheduler->schedule(seconds, repeating, std::move(fn));
    }
    Timer after(double seconds, std::function<void()> fn) const { return m_scheduler->after(seconds, std::move(fn)); }
    Timer every(double seconds, std::function<void()> fn) const { return m_scheduler->every(seconds, std::move(fn)); }
    Scheduler &get() const { return *m_scheduler; }

private:
    std::shared_ptr<Scheduler> m_scheduler;
};

class SystemScheduler : public Scheduler {
public:
    QDateTime now() const override;
    double uptime() const override;
    Timer schedule(double seconds, bool repeating, std::function<void()> fn) override;
};
