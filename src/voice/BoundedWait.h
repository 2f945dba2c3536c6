#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

// A wait for another thread's signal that gives up after a time on the scheduler's clock, so a
// fake clock can run the time-out. With the real clock a wall-clock limit also applies, since the
// scheduler's timers need the main thread that may be the very thing that is stuck.
class BoundedWait {
public:
    BoundedWait();

    // Any thread; copies share the same state.
    void signal() const;
    // True when signalled before the time-out.
    bool wait(double seconds) const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool signalled = false;
        bool expired = false;
    };
    std::shared_ptr<State> m_state;
};
