#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A wait for another thread's signal that gives up after a time on the scheduler's clock, so a
// fake clock can run the time-out. With the real clock a wall-clock limit also applies, since the
// scheduler's timers need the main thread that may be the very thing that is stuck.
class BoundedWait {
public:
    // Lets go at once of every wait given to it, and of every later one: what they wait for may
    // never come (the program is quitting and its main loop takes its last turns).
    class Release {
    public:
        Release();
        // Any thread.
        void releaseAll() const;
        bool isReleased() const;

    private:
        friend class BoundedWait;
        struct Shared;
        std::shared_ptr<Shared> m_shared;
    };

    BoundedWait();

    // Any thread; copies share the same state.
    void signal() const;
    // True when signalled before the time-out (or before the release let it go).
    bool wait(double seconds) const;
    bool wait(double seconds, const Release &release) const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool signalled = false;
        bool expired = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};
