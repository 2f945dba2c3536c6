#pragma once

#include "core/Scheduler.h"

#include <functional>
#include <memory>

// The one wait for Docker that the setup window and the loading screen keep, whatever Docker is
// awaited for (its daemon, its command, a stopped engine, a fresh installation): a look every 2 s
// for the first 2 minutes by the clock, then every 10 s for as long as it takes, until a look finds
// Docker. A new start ends the wait under way, as does stop() or the end of the owner. The clock
// is the Scheduler's. Main thread only.
class DockerWait {
public:
    static constexpr double firstMinutes = 120;
    static constexpr double lookInterval = 2.0;
    static constexpr double slowLookInterval = 10.0;

    // A look says through `done` whether Docker is there; `done` may come later (a process runs).
    using Look = std::function<void(std::function<void(bool found)> done)>;
    struct Steps {
        Look look;
        // A look found Docker; the wait is over.
        std::function<void()> found;
        // The first 2 minutes are over: told once, right before the first look 10 s away.
        std::function<void()> slowed{};
        // Before each look, with how many came before it.
        std::function<void(int looks)> looking{};
    };
    enum class First { now, later };

    DockerWait();
    ~DockerWait();
    DockerWait(const DockerWait &) = delete;
    DockerWait &operator=(const DockerWait &) = delete;

    // Starts a wait: its first look at once or one interval from now.
    void start(Steps steps, First first = First::later);
    void stop();
    bool isWaiting() const;
    bool isSlowed() const;

private:
    struct State;
    static void tick(const std::shared_ptr<State> &state, quint64 serial);
    static void schedule(const std::shared_ptr<State> &state, quint64 serial);

    std::shared_ptr<State> m_state;
};
