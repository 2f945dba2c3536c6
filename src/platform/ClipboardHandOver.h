#pragma once

// The clipboard at the program's end. A clipboard manager, when the session runs one, keeps the
// clipboard once the program is gone: Qt hands it over (ICCCM's CLIPBOARD_MANAGER, SAVE_TARGETS) as
// the application object goes, answering the manager's reads meanwhile. Nothing else is left with
// the program, so no other program waits on one that no longer answers.
class ClipboardHandOver {
public:
    // Main thread, while the event loop still runs, as the program quits: the PRIMARY selection is
    // given up, and the clipboard too unless a clipboard manager will take it at the end. A program
    // that asks for them after that is answered by the display (or the manager); one that asked
    // before is answered on the loop's next turn.
    static void prepareForQuit();
    // Whether a clipboard manager runs on this program's display.
    static bool managerRuns();
};
