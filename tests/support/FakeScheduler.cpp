/*
 * Drives timers from a clock that moves only when a test tells it to. The time, the timer list and
 * the mutex live in a shared Clock, which is what gets installed as the shared scheduler;
 * FakeScheduler forwards to it and adds the controls. advance() and stall() both go through
 * move(), which picks due timers under the lock and runs their callbacks outside it. The exchange
 * helpers combine this with the real network thread, using timers set on that thread as the sign
 * of requests still under way.
 */
#include "support/FakeScheduler.h"

#include "core/NetworkThread.h"
#include "support/TestUtil.h"

#include <QThread>

#include <algorithm>
#include <atomic>

FakeScheduler::FakeScheduler(QDateTime start)
    : m_clock(std::make_shared<Clock>())
{
    m_clock->start = std::move(start);
    Scheduler::setShared(m_clock);
}

FakeScheduler::~FakeScheduler()
{
    // A scheduler installed after this one stays.
    Scheduler::unsetShared(m_clock.get());
    // Destroying a callback can run destructors of whatever it captured, so that happens when this
    // local vector goes, after the lock is released and with the clock's own list already empty.
    std::vector<Entry> left;
    {
        std::lock_guard lock(m_clock->mutex);
        left.swap(m_clock->timers);
    }
}

QDateTime FakeScheduler::Clock::now() const
{
    std::lock_guard lock(mutex);
    // Adding 0.5 rounds to the nearest millisecond instead of truncating: 0.0016 s gives 2.1 and
    // so 2 ms, not 1.
    return start.addMSecs(qint64(elapsed * 1000.0 + 0.5));
}

double FakeScheduler::Clock::uptime() const
{
    std::lock_guard lock(mutex);
    return elapsed;
}

Timer FakeScheduler::Clock::schedule(double seconds, bool repeating, std::function<void()> fn)
{
    // By the thread's name: asking NetworkThread would start it from whatever thread this is.
    const bool network = QThread::currentThread()->objectName() == QLatin1String("com.quovell.network");
    std::lock_guard lock(mutex);
    auto handle = std::make_shared<TimerHandle>();
    seconds = std::max(0.0, seconds);
    // The due time is absolute: 5 seconds asked for at uptime 10 is due at 15. The running order
    // number settles ties between timers due at the same moment.
    timers.push_back({elapsed + seconds, seconds, repeating, order++, std::move(fn), handle, network});
    return handle;
}

QDateTime FakeScheduler::now() const { return m_clock->now(); }

double FakeScheduler::uptime() const { return m_clock->uptime(); }

Timer FakeScheduler::schedule(double seconds, bool repeating, std::function<void()> fn)
{
    return m_clock->schedule(seconds, repeating, std::move(fn));
}

void FakeScheduler::advance(double seconds)
{
    move(seconds, false);
}

void FakeScheduler::stall(double seconds)
{
    move(seconds, true);
}

// Repeatedly takes the earliest timer due by the target, so timers that callbacks add or cancel on
// the way are taken into account. A stall sets the clock to the target before firing anything;
// otherwise the clock steps to each due time, so a callback reads the time it was due.
void FakeScheduler::move(double seconds, bool stalled)
{
    double target;
    {
        std::lock_guard lock(m_clock->mutex);
        target = m_clock->elapsed + seconds;
        if (stalled)
            m_clock->elapsed = std::max(m_clock->elapsed, target);
    }
    if (stalled)
        m_clock->moved.notify_all();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_clock->mutex);
            // This is the only place in the loop where entries leave the list: cancelled timers,
            // and one-shots whose handle was marked as fired on an earlier pass.
            m_clock->timers.erase(std::remove_if(m_clock->timers.begin(), m_clock->timers.end(),
                               [](const Entry &e) { return !e.handle->isValid(); }),
                m_clock->timers.end());
            auto next = std::min_element(m_clock->timers.begin(), m_clock->timers.end(), [](const Entry &a, const Entry &b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            // The tolerance absorbs floating-point error: a timer due at 0.1 + 0.2 is a hair above
            // 0.3 and must still fire when the target is 0.3.
            if (next == m_clock->timers.end() || next->due > target + 1e-9)
                break;
            m_clock->elapsed = std::max(m_clock->elapsed, next->due);
            // Copied because the callback runs without the lock and may schedule timers, which can
            // reallocate the vector and invalidate the iterator.
            fn = next->fn;
            if (next->repeating) {
                // With a 1 s timer due at 1 and a move from 0 to 5, advance() fires it at 1, 2, 3,
                // 4 and 5, while stall() fires it once and makes it due at 6. The minimum step
                // lets a timer with a zero interval get past the target, so the loop ends.
                next->due = (stalled ? target : next->due) + std::max(next->interval, 1e-6);
                // A fresh number puts the repeated timer behind others already waiting for the
                // same due time.
                next->order = m_clock->order++;
            } else {
                next->handle->m_fired = true;
            }
        }
        m_clock->moved.notify_all();
        fn();
    }
    {
        std::lock_guard lock(m_clock->mutex);
        // A callback may itself have moved the clock beyond this target; max() keeps it from going
        // back.
        m_clock->elapsed = std::max(m_clock->elapsed, target);
    }
    m_clock->moved.notify_all();
}

bool FakeScheduler::waitForUptime(double uptime, int boundMs) const
{
    std::unique_lock lock(m_clock->mutex);
    // Depends on move() notifying after each change of the elapsed time; the result is the
    // condition's value when the wait ends.
    return m_clock->moved.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_clock->elapsed >= uptime; });
}

int FakeScheduler::pendingTimers() const
{
    std::lock_guard lock(m_clock->mutex);
    return int(std::count_if(m_clock->timers.begin(), m_clock->timers.end(), [](const Entry &e) { return e.handle->isValid(); }));
}

double FakeScheduler::nextDue() const
{
    std::lock_guard lock(m_clock->mutex);
    double best = -1;
    for (const Entry &e : m_clock->timers)
        if (e.handle->isValid() && (best < 0 || e.due - m_clock->elapsed < best))
            best = e.due - m_clock->elapsed;
    return best;
}

QList<double> FakeScheduler::oneShotsDue() const
{
    std::lock_guard lock(m_clock->mutex);
    QList<double> due;
    for (const Entry &e : m_clock->timers)
        if (e.handle->isValid() && !e.repeating)
            due << e.due - m_clock->elapsed;
    std::sort(due.begin(), due.end());
    return due;
}

int FakeScheduler::pendingExchanges() const
{
    std::lock_guard lock(m_clock->mutex);
    return int(std::count_if(m_clock->timers.begin(), m_clock->timers.end(),
        [](const Entry &e) { return e.network && e.handle->isValid(); }));
}

bool FakeScheduler::networkThreadCaughtUp(int timeoutMs)
{
    // What was posted to the network thread before has run once a later post has.
    auto passed = std::make_shared<std::atomic<bool>>(false);
    // The flag is held by shared ownership because, after a timeout, the posted function can still
    // run once this call has returned.
    NetworkThread::shared().post([passed] { *passed = true; });
    return waitUntil([&] { return passed->load(); }, timeoutMs);
}

bool FakeScheduler::advanceOnceStarted(double seconds, int timeoutMs)
{
    if (!networkThreadCaughtUp(timeoutMs))
        return false;
    advance(seconds);
    return true;
}

bool FakeScheduler::waitForExchanges(int timeoutMs) const
{
    // Requests the main thread sent are posted to the network thread: once it has caught up, they
    // have started and hold their deadlines.
    drainMainQueue();
    bool done = networkThreadCaughtUp(timeoutMs);
    // The wait stands before "&& done" so that it also runs when the network thread was late; the
    // earlier failure still makes the result false.
    done = waitUntil([this] { return pendingExchanges() == 0; }, timeoutMs) && done;
    // Then the last one's hand-over to its completion queue, and the completions themselves.
    return runCompletions(timeoutMs) && done;
}

bool FakeScheduler::advanceSettled(double seconds)
{
    bool settled = waitForExchanges();
    const double target = uptime() + seconds;
    // The next due time is read afresh on each pass, as finished exchanges may have set new
    // timers. With timers at 3 and 8, advanceSettled(10) moves by 3, 5 and 2, waiting for
    // exchanges after the first two moves.
    for (;;) {
        const double due = nextDue();
        const double left = target - uptime();
        if (due < 0 || due > left + 1e-9) {
            advance(std::max(0.0, left));
            return settled;
        }
        advance(due);
        settled = waitForExchanges() && settled;
    }
}
