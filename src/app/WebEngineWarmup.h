#pragma once

#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "platform/WebView.h"

#include <QList>

#include <memory>

// Opens the web engine ahead of the first call page, once a call is on its way: the incoming-call
// banner rings, or the Calls tab is opened. Shortly after (the banner's and the tab's own
// animations first), a hidden view with the call page's options loads an empty page and is dropped
// when it has; the call page then finds the engine (and a renderer) started instead of starting
// them while the user waits. A program in which no call comes never pays for the engine (its
// memory, its helper processes, its wake-ups). Nothing happens when a page has opened the engine
// already. Main thread only.
class WebEngineWarmup {
public:
    // Seconds after a call came into view before the engine is started.
    static constexpr double startDelay = 0.5;

    WebEngineWarmup() = default;
    ~WebEngineWarmup();
    WebEngineWarmup(const WebEngineWarmup &) = delete;
    WebEngineWarmup &operator=(const WebEngineWarmup &) = delete;

    // From now on an incoming call or the Calls tab starts the engine (once).
    void startWhenACallComes();
    // Starts the engine after startDelay, once.
    void schedule();
    bool isWarming() const { return bool(m_view); }
    bool isDone() const { return m_done; }

private:
    void start();
    void stopWatching();

    Timer m_timer;
    std::unique_ptr<WebView> m_view;
    QList<NotificationCenter::Token> m_observers;
    bool m_done = false;
};
