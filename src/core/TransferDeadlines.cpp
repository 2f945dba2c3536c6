/*
 * Reports an exchange that lasts too long or falls silent. start() arms a timer for each limit
 * above 0; both hop to the network thread before they look at any state, and stop() silences them.
 */
#include "core/TransferDeadlines.h"

#include "core/NetworkThread.h"

namespace {
// Timers fire on the main thread; the exchange is handled on the network thread.
void postToOwner(QPointer<QObject> owner, std::function<void()> fn)
{
    // fn holds a bare this, so owner is checked where fn runs, just before the call.
    NetworkThread::shared().post([owner, fn = std::move(fn)] {
        if (owner)
            fn();
    });
}
} // namespace

void TransferDeadlines::start(Limits limits, QObject *owner, std::function<void()> onTimeOut)
{
    m_limits = limits;
    m_owner = owner;
    m_onTimeOut = std::move(onTimeOut);
    const SchedulerRef clock = Scheduler::shared();
    m_lastActivity = clock.uptime();
    if (m_limits.total > 0) {
        QPointer<QObject> guard = m_owner;
        m_totalTimer = clock.after(m_limits.total, [this, guard] { postToOwner(guard, [this] { fire(); }); });
    }
    if (m_limits.idle > 0)
        scheduleIdleCheck(m_limits.idle);
}

void TransferDeadlines::touch()
{
    m_lastActivity = Scheduler::shared().uptime();
}

void TransferDeadlines::stop()
{
    m_stopped = true;
    if (m_idleTimer)
        m_idleTimer->invalidate();
    if (m_totalTimer)
        m_totalTimer->invalidate();
}

void TransferDeadlines::scheduleIdleCheck(double delay)
{
    QPointer<QObject> guard = m_owner;
    m_idleTimer = Scheduler::shared().after(delay, [this, guard] { postToOwner(guard, [this] { checkIdle(); }); });
}

void TransferDeadlines::checkIdle()
{
    if (m_stopped)
        return;
    const double quiet = Scheduler::shared().uptime() - m_lastActivity;
    // With an idle limit of 30 and last bytes at 10, the check at 30 finds 20 quiet seconds and
    // looks again in 10. The 1e-6 absorbs rounding that would otherwise cause a tiny extra wait.
    if (quiet + 1e-6 >= m_limits.idle)
        fire();
    else
        scheduleIdleCheck(m_limits.idle - quiet);
}

void TransferDeadlines::fire()
{
    // stop() may come after a timer has already posted its call.
    if (!m_stopped && m_onTimeOut)
        m_onTimeOut();
}
