#include "runtime/DockerWait.h"

struct DockerWait::State {
    quint64 serial = 0; // the wait under way; the steps of an older one stop
    bool waiting = false;
    double startedAt = 0;
    bool slowed = false;
    int looks = 0;
    Steps steps;
    Timer timer;
};

DockerWait::DockerWait()
    : m_state(std::make_shared<State>())
{
}

DockerWait::~DockerWait()
{
    stop();
}

void DockerWait::start(Steps steps, First first)
{
    stop();
    State &s = *m_state;
    s.steps = std::move(steps);
    s.waiting = true;
    // Two minutes by the clock, however long each look takes.
    s.startedAt = Scheduler::shared().uptime();
    s.slowed = false;
    s.looks = 0;
    if (first == First::now)
        tick(m_state, s.serial);
    else
        schedule(m_state, s.serial);
}

void DockerWait::stop()
{
    ++m_state->serial;
    m_state->waiting = false;
    if (m_state->timer)
        m_state->timer->invalidate();
    m_state->timer.reset();
}

bool DockerWait::isWaiting() const
{
    return m_state->waiting;
}

bool DockerWait::isSlowed() const
{
    return m_state->waiting && m_state->slowed;
}

void DockerWait::schedule(const std::shared_ptr<State> &state, quint64 serial)
{
    std::weak_ptr<State> weak = state;
    state->timer = Scheduler::shared().after(state->slowed ? slowLookInterval : lookInterval, [weak, serial] {
        if (const std::shared_ptr<State> s = weak.lock())
            tick(s, serial);
    });
}

// Each step is called through a copy: it may start another wait, which replaces the steps.
void DockerWait::tick(const std::shared_ptr<State> &state, quint64 serial)
{
    if (serial != state->serial)
        return;
    if (!state->slowed && Scheduler::shared().uptime() - state->startedAt > firstMinutes) {
        // The look just made was the last of the first minutes; the next is the first slow one.
        state->slowed = true;
        if (const auto slowed = state->steps.slowed) {
            slowed();
            if (serial != state->serial)
                return;
        }
        schedule(state, serial);
        return;
    }
    if (const auto looking = state->steps.looking) {
        looking(state->looks);
        if (serial != state->serial)
            return;
    }
    ++state->looks;
    const Look look = state->steps.look;
    std::weak_ptr<State> weak = state;
    look([weak, serial](bool found) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s || serial != s->serial)
            return;
        if (!found) {
            schedule(s, serial);
            return;
        }
        const auto onFound = s->steps.found;
        ++s->serial;
        s->waiting = false;
        if (onFound)
            onFound();
    });
}
