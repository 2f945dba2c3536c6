#pragma once

#include "core/Scheduler.h"
#include "platform/WebView.h"

#include <memory>


// Opens the web engine ahead of the first call page: once the program is ready and idle, a hidden
// view with the call page's options loads an empty page and is dropped when it has. The first
// call page then finds the engine (and a renderer) started instead of starting them while the
// user waits. Nothing happens when a page has opened the engine already. Main thread only.
class WebEngineWarmup {
public:
    // Seconds after "Ready" before the engine is started.
    static constexpr double idleDelay = 3.0;

    WebEngineWarmup() = default;
    ~WebEngineWarmup();
    WebEngineWarmup(const WebEngineWarmup &) = delete;
    WebEngineWarmup &operator=(const WebEngineWarmup &) = delete;

    void schedule();
    bool isWarming() const { return bool(m_view); }

private:
    void start();

    Timer m_timer;
    std::unique_ptr<WebView> m_view;
    bool m_done = false;
};
