#include "voice/DeferredPaste.h"

#include "core/Logger.h"
#include "core/Scheduler.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowSystem.h"
#include "voice/GraphemeText.h"
#include "voice/StdoutLine.h"
#include "voice/StreamingRequest.h"

#include <algorithm>
#include <optional>

namespace {
const QString source = QStringLiteral("Streaming");
constexpr int frontChecks = 11;
} // namespace

DeferredPaste::DeferredPaste(QString text, std::shared_ptr<CursorContext> context,
    std::shared_ptr<StreamingRequest> request, std::function<void(const Outcome &)> done,
    std::shared_ptr<ClipboardLoan> loan)
    : m_text(std::move(text))
    , m_context(std::move(context))
    , m_request(std::move(request))
    , m_done(std::move(done))
    , m_loan(loan ? std::move(loan) : std::make_shared<ClipboardLoan>())
{
}

int DeferredPaste::pasteWaitMs(int characters)
{
    return 100 + int(std::min(0.2 * characters, 200.0));
}

void DeferredPaste::after(double seconds, void (DeferredPaste::*step)())
{
    auto self = shared_from_this();
    Scheduler::shared().after(seconds, [self, step] { (self.get()->*step)(); });
}

bool DeferredPaste::cancelled() const
{
    return m_request && m_request->isCancelled();
}

bool DeferredPaste::targetInFront() const
{
    const auto front = WindowSystem::shared().frontmostApplication();
    return front && m_context->processId != 0 && front->pid == m_context->processId;
}

bool DeferredPaste::capturedWindowInFront() const
{
    if (!targetInFront())
        return false;
    WindowSystem &ws = WindowSystem::shared();
    const quint64 focused = ws.focusedWindow();
    if (m_context->windowNumber != 0 && focused != 0) {
        if (focused == m_context->windowNumber)
            return true;
        // Another window of the application while the captured one still exists.
        // Runs on the paste's own thread, never the main thread; the window list is read once.
        const auto windows = ws.windowList();
        const bool capturedExists = std::any_of(windows.begin(), windows.end(),
            [&](const WindowInfo &w) { return w.id == m_context->windowNumber; });
        if (capturedExists)
            return false;
    }
    // The id cannot be compared: the window in front must carry the captured title.
    if (m_context->windowTitle.isEmpty())
        return true;
    QString title;
    if (focused != 0) {
        title = ws.windowTitle(focused);
    } else {
        for (const WindowInfo &w : ws.windowList())
            if (w.pid == m_context->processId) {
                title = w.title;
                break;
            }
    }
    return title == m_context->windowTitle;
}

void DeferredPaste::start()
{
    printLine("📍 Raising captured window ONLY in " + m_context->appName + "...");
    WindowSystem &ws = WindowSystem::shared();
    if (m_context->processId == 0 || !ws.runningApplication(m_context->processId)) {
        printLine(QString("⚠️ Cannot find app with PID %1").arg(m_context->processId));
        leaveOnClipboard(QString("⚠️ %1 has quit — the answer is on the clipboard").arg(m_context->appName));
        return;
    }
    ws.activateApplication(m_context->processId);
    checkFront();
}

void DeferredPaste::checkFront()
{
    ++m_frontChecks;
    if (targetInFront() || m_frontChecks >= frontChecks) {
        raiseWindow();
        return;
    }
    after(0.02, &DeferredPaste::checkFront);
}

void DeferredPaste::raiseWindow()
{
    m_context->raiseCapturedWindow();
    // The window manager settles the raise, then the target gets a moment before any input.
    after(0.04 + 0.08, &DeferredPaste::verifyFront);
}

void DeferredPaste::verifyFront()
{
    if (!targetInFront()) {
        leaveOnClipboard(QString("⚠️ Could not bring %1 to the front — the answer is on the clipboard")
                .arg(m_context->appName));
        return;
    }
    if (!capturedWindowInFront()) {
        leaveOnClipboard(QString("⚠️ Another %1 window is in front — the answer is on the clipboard")
                .arg(m_context->appName));
        return;
    }
    if (cancelled()) {
        abandon(QString());
        return;
    }
    if (!m_context->isLikelyWebEditor()) {
        writeClipboard();
        return;
    }
    Logger::shared().log(source, LogLevel::debug, "Clicking to focus web input");
    SyntheticInput &input = SyntheticInput::shared();
    m_mouseBefore = input.mouseLocation();
    const QPoint p = m_context->capturedMouseLocation;
    printLine(QString("🖱️ Clicking captured caret point for web focus: (%1, %2)").arg(p.x()).arg(p.y()));
    input.moveMouse(p);
    after(0.02, &DeferredPaste::clickDown);
}

void DeferredPaste::clickDown()
{
    SyntheticInput::shared().mouseButton(m_context->capturedMouseLocation, true);
    after(0.03, &DeferredPaste::clickUp);
}

void DeferredPaste::clickUp()
{
    SyntheticInput::shared().mouseButton(m_context->capturedMouseLocation, false);
    after(0.06, &DeferredPaste::clickDone);
}

void DeferredPaste::clickDone()
{
    SyntheticInput::shared().moveMouse(m_mouseBefore);
    after(0.05, &DeferredPaste::focusDone);
}

void DeferredPaste::focusDone()
{
    writeClipboard();
}

void DeferredPaste::writeClipboard()
{
    if (cancelled()) {
        abandon(QString());
        return;
    }
    Clipboard &clipboard = Clipboard::shared();
    if (!m_borrowedClipboard) {
        ClipboardLoan &l = *m_loan;
        if (!l.userClipboard)
            l.userClipboard = clipboard.contents();
        ++l.generation;
        m_borrowedClipboard = true;
    }
    ++m_outcome.clipboardAttempts;
    clipboard.clear();
    after(0.01, &DeferredPaste::setClipboardText);
}

void DeferredPaste::setClipboardText()
{
    Clipboard::shared().setText(m_text);
    after(0.02, &DeferredPaste::verifyClipboard);
}

void DeferredPaste::verifyClipboard()
{
    const int n = m_outcome.clipboardAttempts;
    if (Clipboard::shared().text() == m_text) {
        Logger::shared().log(source, LogLevel::debug,
            QString("Clipboard verified (attempt %1): %2 chars").arg(n).arg(GraphemeText::count(m_text)));
        sendPaste();
        return;
    }
    Logger::shared().log(source, LogLevel::warning, QString("Clipboard verification failed (attempt %1)").arg(n));
    if (n < 2)
        after(0.03, &DeferredPaste::writeClipboard);
    else
        sendPaste();
}

void DeferredPaste::sendPaste()
{
    if (cancelled()) {
        abandon(QString());
        return;
    }
    // The user may have switched away while the clipboard was prepared.
    if (!capturedWindowInFront()) {
        leaveOnClipboard(QString("⚠️ %1 is no longer in front — the answer is on the clipboard").arg(m_context->appName));
        return;
    }
    printLine("📋 Posting Ctrl+V via XTest...");
    if (!SyntheticInput::shared().sendPaste()) {
        printLine("❌ Failed to post the paste shortcut!");
        m_outcome.status = "⚠️ Could not paste — the answer is on the clipboard";
        m_borrowedClipboard = false;
        m_loan->userClipboard.reset();
    } else {
        printLine("📋 ✅ Ctrl+V posted");
        m_outcome.pasted = true;
        // Give the user's clipboard back once the target has surely fetched the text, unless
        // something else has taken the clipboard meanwhile or a later paste borrowed it since.
        const QString text = m_text;
        const quint64 generation = m_loan->generation;
        Scheduler::shared().after(clipboardRestoreDelay, [text, generation, loan = m_loan] {
            ClipboardLoan &l = *loan;
            if (l.generation != generation || !l.userClipboard)
                return;
            Clipboard &clipboard = Clipboard::shared();
            if (clipboard.text() == text)
                clipboard.setContents(*l.userClipboard);
            l.userClipboard.reset();
        });
    }
    const int w = pasteWaitMs(GraphemeText::count(m_text));
    Logger::shared().log(source, LogLevel::debug,
        QString("Paste wait: %1ms (attempt %2)").arg(w).arg(m_outcome.clipboardAttempts));
    after(w / 1000.0, &DeferredPaste::pasteWaited);
}

void DeferredPaste::pasteWaited()
{
    finish();
}

void DeferredPaste::abandon(const QString &status)
{
    // Cancelled: the user's clipboard goes back as it was and nothing is pasted.
    if (m_borrowedClipboard) {
        if (auto saved = std::exchange(m_loan->userClipboard, std::nullopt))
            Clipboard::shared().setContents(*saved);
    }
    m_borrowedClipboard = false;
    m_outcome.status = status;
    printLine("🛑 Deferred paste abandoned: request cancelled");
    finish();
}

void DeferredPaste::leaveOnClipboard(const QString &status)
{
    Clipboard::shared().setText(m_text);
    if (m_borrowedClipboard)
        m_loan->userClipboard.reset(); // the answer stays there instead
    m_borrowedClipboard = false;
    m_outcome.status = status;
    Logger::shared().log(source, LogLevel::warning, status);
    finish();
}

void DeferredPaste::finish()
{
    if (auto done = std::exchange(m_done, nullptr))
        done(m_outcome);
}
