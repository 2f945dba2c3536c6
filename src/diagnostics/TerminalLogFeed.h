#pragma once

// Feeds TerminalView::logBuffer from the application log: every entry as it is logged, the last
// 500 kept. Main thread only.
class TerminalLogFeed {
public:
    // Takes what is logged already and follows the logger's batch notifications from then on.
    static void start();
    // Appends the entries logged since the last call.
    static void catchUp();
};
