/*
 * Blocks the calling thread until another thread signals, a timer on the shared scheduler runs
 * out, or a Release lets it go, and reports only whether the signal came. Each of these outcomes
 * is a flag in the shared state, set under its mutex and then announced through its condition
 * variable. Where both mutexes are held, the Release's is taken before the state's; the opposite
 * order somewhere could deadlock.
 */
#include "voice/BoundedWait.h"

#include "core/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
// Only a safety net for tests on a fake clock, where the scheduler decides the time-out.
constexpr double fakeClockWallLimit = 60.0;
}

struct BoundedWait::Release::Shared {
    std::mutex mutex;
    bool released = false;
    std::vector<std::weak_ptr<BoundedWait::State>> waiting;
};

BoundedWait::Release::Release()
    : m_shared(std::make_shared<Shared>())
{
}

void BoundedWait::Release::releaseAll() const
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->released = true;
    // Emptying the list here is enough: a wait that comes later finds the released flag and does
    // not join it.
    for (const auto &weak : std::exchange(m_shared->waiting, {})) {
        const auto state = weak.lock();
        if (!state)
            continue;
        {
            std::lock_guard stateLock(state->mutex);
            state->released = true;
        }
        state->cv.notify_all();
    }
}

bool BoundedWait::Release::isReleased() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->released;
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

bool BoundedWait::wait(double seconds, const Release &release) const
{
    {
        std::lock_guard lock(release.m_shared->mutex);
        if (release.m_shared->released) {
            // The release has already walked its list, so the flag is set here and the wait below
            // returns without starting a timer.
            std::lock_guard stateLock(m_state->mutex);
            m_state->released = true;
        } else {
            release.m_shared->waiting.push_back(m_state);
        }
    }
    const bool signalled = wait(seconds);
    std::lock_guard lock(release.m_shared->mutex);
    auto &waiting = release.m_shared->waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                      [this](const std::weak_ptr<State> &w) { return w.expired() || w.lock() == m_state; }),
        waiting.end());
    return signalled;
}

bool BoundedWait::wait(double seconds) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->released)
            return m_state->signalled;
    }
    const SchedulerRef scheduler = Scheduler::shared();
    // Held weakly, so a timer still pending does not keep the state alive.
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
        [this] { return m_state->signalled || m_state->expired || m_state->released; });
    // Read under the mutex, so a signal that lands together with the time-out still counts.
    const bool signalled = m_state->signalled;
    // The timer's callback takes this mutex too, so it is let go before the timer is cancelled.
    lock.unlock();
    timer->invalidate();
    return signalled;
}
