#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>
#include <memory>

// The clipboard at the program's end, handed over while the event loop still answers: a clipboard
// manager, when the session runs one, is asked to keep the clipboard (ICCCM's CLIPBOARD_MANAGER,
// SAVE_TARGETS) and reads it from this program meanwhile; then no selection is left with the
// program, so no other program waits on one that no longer answers. (Qt hands the clipboard over
// itself only as the application object goes, when its loop has ended: a program asking then,
// just as the manager takes over, is never answered.)
class ClipboardHandOver : public QAbstractNativeEventFilter {
public:
    // How long the manager gets to take the clipboard.
    static constexpr int managerWaitMs = 5000;

    // Main thread, while the event loop runs, as the program quits. done runs on the main thread
    // once the manager has the clipboard (or did not take it in time) and PRIMARY, and the clipboard
    // unless the manager took it, are given up; the programs that asked for them before are
    // answered on the loop's turn that runs done.
    static void run(std::function<void()> done);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit ClipboardHandOver(std::function<void()> done) : m_done(std::move(done)) {}
    // Asks the manager; false when there is none, or this program does not own the clipboard.
    bool askManager();
    // Gives up what is left with the program, then done.
    void finish();

    std::function<void()> m_done;
    unsigned int m_window = 0;
    bool m_finished = false;
    // The wait for the manager finds the hand-over gone once it has finished.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
