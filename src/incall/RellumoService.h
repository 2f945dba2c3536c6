#pragma once

#include "core/Scheduler.h"

#include <functional>

// The in-call feedback loop: once started it refreshes 2.0 s later and then every 3.0 s.
// What a refresh sends belongs to the in-call engine, which sets onRefresh.
class RellumoService {
public:
    static RellumoService &shared();

    bool isRunning() const { return m_isRunning; }
    void start();

    std::function<void()> onRefresh; // main thread

    RellumoService() = default;
    ~RellumoService();

private:
    void refresh();

    bool m_isRunning = false;
    Timer m_firstTimer;
    Timer m_loopTimer;
};
