#pragma once

#include "core/Scheduler.h"
#include "incall/RellumoServiceDelegate.h"

#include <QMap>

#include <functional>

// The in-call feedback loop: once started it refreshes 2.0 s later and then every 3.0 s.
// What a refresh sends belongs to the in-call engine, which sets onRefresh.
class RellumoService {
public:
    static RellumoService &shared();

    bool isRunning() const { return m_isRunning; }
    void start();

    std::function<void()> onRefresh; // main thread
    // Sources the live-context request draws on; an absent key counts as off. Main thread.
    QMap<QString, bool> contextFilters;
    // The floating in-call panel while it is shown; it clears itself when it goes. Main thread.
    RellumoServiceDelegate *floatingDelegate = nullptr;

    RellumoService() = default;
    ~RellumoService();

private:
    void refresh();

    bool m_isRunning = false;
    Timer m_firstTimer;
    Timer m_loopTimer;
};
