/*
 * The QTimer objects live on the main thread, while the handle a caller holds may be used from any
 * thread. schedule() returns the handle at once and creates the QTimer on the main thread;
 * invalidate() raises the handle's flag and has the QTimer stopped there too. The shared scheduler
 * is the system one unless an override has been set.
 */
#include "core/Scheduler.h"

#include "core/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <utility>

namespace {
std::mutex g_overrideMutex;
std::shared_ptr<Scheduler> g_override;
}

void TimerHandle::invalidate()
{
    m_cancelled = true;
    QPointer<QTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        timer = m_timer;
        m_timer.clear();
    }
    if (!timer)
        return;
    // The block may run after the timer has fired and been deleted; the QPointer is null by then
    // and nothing is touched.
    auto stop = [timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    };
    if (Dispatch::isMainThread())
        stop();
    else
        Dispatch::main(stop);
}

SchedulerRef Scheduler::shared()
{
    static const auto system = std::make_shared<SystemScheduler>();
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override)
            return SchedulerRef(g_override);
    }
    return SchedulerRef(system);
}

void Scheduler::setShared(std::shared_ptr<Scheduler> scheduler)
{
    std::shared_ptr<Scheduler> previous;
    {
        std::lock_guard lock(g_overrideMutex);
        previous = std::exchange(g_override, std::move(scheduler));
    }
    // The previous one may end here, outside the lock: its destructor may call in again.
}

void Scheduler::unsetShared(const Scheduler *scheduler)
{
    std::shared_ptr<Scheduler> previous;
    {
        std::lock_guard lock(g_overrideMutex);
        // A scheduler that has since been replaced leaves the newer override in place.
        if (g_override.get() == scheduler)
            previous = std::exchange(g_override, nullptr);
    }
}

QDateTime SystemScheduler::now() const
{
    return QDateTime::currentDateTime();
}

double SystemScheduler::uptime() const
{
    // Starts at the first call, so only the difference between two readings means anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e9;
}

Timer SystemScheduler::schedule(double seconds, bool repeating, std::function<void()> fn)
{
    auto handle = std::make_shared<TimerHandle>();
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5, cut to 13. A negative delay
    // becomes 0.
    int ms = int(std::max(0.0, seconds) * 1000.0 + 0.5);
    auto start = [handle, ms, repeating, fn = std::move(fn)] {
        if (handle->m_cancelled)
            return;
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeating);
        timer->setInterval(ms);
        // The connection holds the handle, so dropping the caller's copy does not cancel the
        // timer.
        QObject::connect(timer, &QTimer::timeout, timer, [handle, timer, repeating, fn] {
            // If invalidate() ran after the check above but before m_timer was stored, it found no
            // timer to stop; the first timeout clears up instead.
            if (handle->m_cancelled) {
                timer->stop();
                timer->deleteLater();
                return;
            }
            if (!repeating) {
                // Set before fn runs, so fn already sees the handle as no longer valid.
                handle->m_fired = true;
                timer->deleteLater();
            }
            fn();
        });
        {
            std::lock_guard lock(handle->m_mutex);
            handle->m_timer = timer;
        }
        timer->start();
    };
    if (Dispatch::isMainThread())
        start();
    else
        Dispatch::main(std::move(start));
    return handle;
}
