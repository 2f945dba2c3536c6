#pragma once

#include "platform/Clipboard.h"
#include "voice/CursorContext.h"

#include <functional>
#include <memory>
#include <optional>

class StreamingRequest;

// Pastes held-back text into the captured target in one piece: brings the application and its
// window back to the front, clicks into a web editor, borrows the clipboard, sends the paste
// shortcut and later gives the user's clipboard back. It runs as timed steps on the main thread,
// so this process keeps serving the clipboard to the target while it waits. The paste happens only
// into the target: when the target is gone or stays behind, the text is left on the clipboard.
class DeferredPaste : public std::enable_shared_from_this<DeferredPaste> {
public:
    struct Outcome {
        bool pasted = false;
        int clipboardAttempts = 0;
        QString status; // for the user when the paste did not happen
    };

    // The user's clipboard while pastes borrow it (main thread). Pastes given the same loan that
    // follow one another before the first gave the clipboard back share what the first saved; the
    // last gives it back.
    struct ClipboardLoan {
        std::optional<Clipboard::Contents> userClipboard;
        quint64 generation = 0; // bumped by every paste that borrows
    };

    DeferredPaste(QString text, std::shared_ptr<CursorContext> context, std::shared_ptr<StreamingRequest> request,
        std::function<void(const Outcome &)> done, std::shared_ptr<ClipboardLoan> loan = {});

    // Main thread. done runs once, on the main thread.
    void start();

    // How long the target gets to take the text after the shortcut, in milliseconds.
    static int pasteWaitMs(int characters);
    // Time after the shortcut before the user's clipboard is put back.
    static constexpr double clipboardRestoreDelay = 1.0;

private:
    void after(double seconds, void (DeferredPaste::*step)());
    bool targetInFront() const;
    // The captured window itself (by id; by title when the id cannot be compared) is in front.
    bool capturedWindowInFront() const;
    void checkFront();
    void raiseWindow();
    void verifyFront();
    void clickDown();
    void clickUp();
    void clickDone();
    void focusDone();
    void writeClipboard();
    void setClipboardText();
    void verifyClipboard();
    void sendPaste();
    void pasteWaited();
    void abandon(const QString &status);
    void leaveOnClipboard(const QString &status);
    void finish();
    bool cancelled() const;

    const QString m_text;
    const std::shared_ptr<CursorContext> m_context;
    const std::shared_ptr<StreamingRequest> m_request;
    std::function<void(const Outcome &)> m_done;
    Outcome m_outcome;
    int m_frontChecks = 0;
    QPoint m_mouseBefore;
    bool m_borrowedClipboard = false;
    const std::shared_ptr<ClipboardLoan> m_loan;
};
