#include "support/FakeScheduler.h"

#include <algorithm>

FakeScheduler::FakeScheduler(QDateTime start)
    : m_start(std::move(start))
{
    Scheduler::setShared(this);
}

FakeScheduler::~FakeScheduler()
{
    Scheduler::setShared(nullptr);
}

QDateTime FakeScheduler::now() const
{
    std::lock_guard lock(m_mutex);
    return m_start.addMSecs(qint64(m_elapsed * 1000.0 + 0.5));
}

double FakeScheduler::uptime() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

Timer FakeScheduler::schedule(double seconds, bool repeating, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    auto handle = std::make_shared<TimerHandle>();
    seconds = std::max(0.0, seconds);
    m_timers.push_back({m_elapsed + seconds, seconds, repeating, m_order++, std::move(fn), handle});
    return handle;
}

void FakeScheduler::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(m_mutex);
        target = m_elapsed + seconds;
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                               [](const Entry &e) { return !e.handle->isValid(); }),
                m_timers.end());
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Entry &a, const Entry &b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == m_timers.end() || next->due > target + 1e-9)
                break;
            m_elapsed = std::max(m_elapsed, next->due);
            fn = next->fn;
            if (next->repeating) {
                next->due += std::max(next->interval, 1e-6);
                next->order = m_order++;
            } else {
                next->handle->m_fired = true;
            }
        }
        fn();
    }
    std::lock_guard lock(m_mutex);
    m_elapsed = std::max(m_elapsed, target);
}

int FakeScheduler::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Entry &e) { return e.handle->isValid(); }));
}

double FakeScheduler::nextDue() const
{
    std::lock_guard lock(m_mutex);
    double best = -1;
    for (const Entry &e : m_timers)
        if (e.handle->isValid() && (best < 0 || e.due - m_elapsed < best))
            best = e.due - m_elapsed;
    return best;
}
