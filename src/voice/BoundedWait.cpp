#include "voice/BoundedWait.h"

#include "core/Scheduler.h"

#include <chrono>

namespace {
// Only a safety net for tests on a fake clock, where the scheduler decides the time-out.
constexpr double fakeClockWallLimit = 60.0;
}

BoundedWait::BoundedWait()
    : m_state(std::make_shared<State>())
{
}

void BoundedWait::signal() const
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->signalled = true;
    }
    m_state->cv.notify_all();
}

bool BoundedWait::wait(double seconds) const
{
    const SchedulerRef scheduler = Scheduler::shared();
    std::weak_ptr<State> weak = m_state;
    Timer timer = scheduler.after(seconds, [weak] {
        if (auto state = weak.lock()) {
            {
                std::lock_guard lock(state->mutex);
                state->expired = true;
            }
            state->cv.notify_all();
        }
    });
    const double wallLimit = dynamic_cast<SystemScheduler *>(&scheduler.get()) ? seconds : fakeClockWallLimit;
    std::unique_lock lock(m_state->mutex);
    m_state->cv.wait_for(lock, std::chrono::duration<double>(wallLimit),
        [this] { return m_state->signalled || m_state->expired; });
    const bool signalled = m_state->signalled;
    lock.unlock();
    timer->invalidate();
    return signalled;
}
