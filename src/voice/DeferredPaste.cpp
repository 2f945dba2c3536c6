#include "voice/DeferredPaste.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowSystem.h"
#include "core/GraphemeText.h"
#include "voice/ReportedText.h"
#include "core/ConsoleLine.h"
#include "voice/StreamingRequest.h"

#include <algorithm>
#include <optional>

namespace {
const QString source = QStringLiteral("Streaming");
constexpr int frontChecks = 11;

// The windows whose reads are the target's: the captured one, or, when its id was not found, those of
// its application; none when neither is known (nobody else's read counts for it).
QList<quint64> targetWindows(qint64 pid, quint64 window)
{
    if (window != 0)
        return {window};
    QList<quint64> windows;
    if (pid != 0)
        for (const WindowInfo &info : WindowSystem::shared().windowList())
            if (info.pid == pid && info.id != 0)
                windows << info.id;
    return windows;
}

// When the target last asked for the text the program serves on the clipboard (or, for a paste that
// goes through the PRIMARY selection too, there).
std::optional<double> lastReadByTarget(Clipboard &clipboard, qint64 pid, quint64 window, bool selectionToo)
{
    std::optional<double> last;
    const auto consider = [&last](std::optional<double> at) {
        if (at && (!last || *at > *last))
            last = at;
    };
    for (const quint64 w : targetWindows(pid, window)) {
        consider(clipboard.lastReadAt(Clipboard::Selection::clipboard, w));
        if (selectionToo)
            consider(clipboard.lastReadAt(Clipboard::Selection::primary, w));
    }
    return last;
}

bool readByWindow(Clipboard &clipboard, qint64 pid, quint64 window, bool selectionToo)
{
    for (const quint64 w : targetWindows(pid, window))
        if (clipboard.readBy(Clipboard::Selection::clipboard, w)
            || (selectionToo && clipboard.readBy(Clipboard::Selection::primary, w)))
            return true;
    return false;
}

// What this program put on the clipboard lately (main thread): the texts it put there to paste
// them, and the user's copy it last gave back. A clipboard taken over with one of those texts was
// refilled or synchronised by a clipboard manager; the user did not copy it.
struct OwnTexts {
    struct Text {
        qsizetype size;
        size_t hash;
        bool operator==(const Text &) const = default;
    };
    QList<Text> pasted; // newest last
    std::optional<Clipboard::Contents> givenBackClipboard;
    std::optional<Clipboard::Contents> givenBackSelection;

    static Text of(const QByteArray &utf8) { return {utf8.size(), qHash(utf8)}; }
    void add(const QByteArray &utf8)
    {
        constexpr qsizetype kept = 64;
        const Text text = of(utf8);
        pasted.removeAll(text);
        pasted.append(text);
        if (pasted.size() > kept)
            pasted.removeFirst();
    }
    // Any thread, on a copy: whether what was read holds one of this program's texts.
    bool holds(const std::optional<Clipboard::Contents> &read) const
    {
        const QByteArray text = plainTextOf(read);
        return !text.isNull() && pasted.contains(of(text));
    }
    static QByteArray plainTextOf(const std::optional<Clipboard::Contents> &contents)
    {
        return contents ? contents->value(QStringLiteral("text/plain")) : QByteArray();
    }
};

OwnTexts &ownTexts()
{
    static OwnTexts texts;
    return texts;
}

// Another owner's clipboard read again: the user's copy, unless it holds what this program put there
// (a fragment of an answer, the text being pasted) or the copy already saved, which a clipboard
// manager puts back or copies across. Any thread.
bool isUsersCopy(const std::optional<Clipboard::Contents> &read, const OwnTexts &own, const QByteArray &pasting,
    const std::optional<Clipboard::Contents> &saved)
{
    if (!read)
        return true; // could not be read: whatever it is, it is not ours to give back
    const QByteArray text = OwnTexts::plainTextOf(read);
    if (text.isNull())
        return !read->isEmpty(); // an image, a file list; nothing at all is nobody's copy
    return text != pasting && !own.holds(read) && text != OwnTexts::plainTextOf(saved);
}

// How many times the text is written before the paste gives up on a clipboard another program keeps
// taking back, and how many times the user's clipboard is read again meanwhile.
constexpr int clipboardWrites = 5;
constexpr int clipboardSaves = clipboardWrites + 2;

// Calls into the target (its accessibility answers, its windows) may wait up to their bound each;
// the pastes make them here, never on the main thread.
SerialQueue &pasteThread()
{
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.deferred.paste"));
    return *queue;
}

// Joining megabytes of text takes a while; it runs beside the paste's steps, not in their way.
SerialQueue &textThread()
{
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.deferred.text"));
    return *queue;
}
} // namespace

DeferredPaste::DeferredPaste(GrowingText text, std::shared_ptr<CursorContext> context,
    std::shared_ptr<StreamingRequest> request, std::function<void(const Outcome &)> done,
    std::shared_ptr<ClipboardLoan> loan)
    : m_pieces(std::move(text))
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

void DeferredPaste::after(double seconds, Step step)
{
    auto self = shared_from_this();
    Scheduler::shared().after(seconds, [self, step] { (self.get()->*step)(); });
}

void DeferredPaste::offMain(std::function<void(DeferredPaste &)> work, Step step)
{
    auto self = shared_from_this();
    m_offMain = true;
    pasteThread().async([self, work = std::move(work), step] {
        work(*self);
        Dispatch::main([self, step] {
            self->m_offMain = false;
            (self.get()->*step)();
        });
    });
}

void DeferredPaste::prepareText(bool saveUserClipboard, bool saveUserSelection)
{
    auto self = shared_from_this();
    textThread().async([self, saveUserClipboard, saveUserSelection, own = ownTexts()] {
        self->m_text = self->m_pieces.text();
        self->m_pieces.clear();
        self->m_utf8 = self->m_text.toUtf8();
        self->m_comparableText = ReportedText::comparable(self->m_text);
        self->m_endLength = 0;
        for (const char32_t c : QStringView(self->m_comparableText).toUcs4())
            self->m_endLength += c == U'\n' || c == U'\r' ? 0 : 1;
        // Reading it waits on the application that owns it: here, not on the main thread. A
        // clipboard manager may have put an earlier text of this program's there since the user's
        // copy was given back (copied across from the selection): that is not the user's copy, the
        // one given back is.
        if (saveUserClipboard) {
            self->m_userClipboard = Clipboard::shared().contents();
            if (own.givenBackClipboard && own.holds(self->m_userClipboard))
                self->m_userClipboard = own.givenBackClipboard;
        }
        if (saveUserSelection) {
            self->m_userSelection = Clipboard::shared().selectionContents();
            if (own.givenBackSelection && own.holds(self->m_userSelection))
                self->m_userSelection = own.givenBackSelection;
        }
        Dispatch::main([self] { self->textPrepared(); });
    });
}

void DeferredPaste::textPrepared()
{
    m_textReady = true;
    if (const Step step = std::exchange(m_afterText, nullptr))
        (this->*step)();
}

void DeferredPaste::withText(Step step)
{
    if (m_textReady)
        (this->*step)();
    else
        m_afterText = step;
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

DeferredPaste::Front DeferredPaste::capturedWindowInFrontNow() const
{
    // Asked of the display alone (window properties), which the main thread may wait for; the
    // application's process is not looked at.
    WindowSystem &ws = WindowSystem::shared();
    const quint64 focused = ws.focusedWindow();
    // Between two activations no window has the focus: the next one is about to.
    if (focused == 0)
        return Front::changing;
    if (m_context->windowNumber != 0 && focused == m_context->windowNumber)
        return Front::captured;
    const QList<WindowInfo> windows = ws.windowList();
    if (m_context->windowNumber != 0
        && std::any_of(windows.begin(), windows.end(), [&](const WindowInfo &w) { return w.id == m_context->windowNumber; }))
        return Front::elsewhere;
    // The id cannot be compared: the window in front is the application's and carries the captured title.
    const auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo &w) { return w.id == focused; });
    if (it == windows.end() || m_context->processId == 0 || it->pid != m_context->processId)
        return Front::elsewhere;
    return m_context->windowTitle.isEmpty() || it->title == m_context->windowTitle ? Front::captured : Front::elsewhere;
}

void DeferredPaste::start()
{
    // Cancelled while it waited its turn: nothing is raised, nothing borrowed.
    if (cancelled()) {
        abandon(QString());
        return;
    }
    m_outcome.sent = m_pieces.characters();
    m_pastesSelection = SyntheticInput::pastesSelection(m_context->pasteKeys());
    if (owedHere()) {
        // The application has not read an earlier paste yet: its keys are still on their way to it.
        prepareText(false, false);
        withText(&DeferredPaste::followUnread);
        return;
    }
    printLine("📍 Raising captured window ONLY in " + m_context->appName + "...");
    // The user's clipboard is saved here when this program put it there itself, otherwise beside the
    // raise (reading it waits on its owner). Keys that paste the PRIMARY selection borrow it too.
    Clipboard &clipboard = Clipboard::shared();
    m_savedAt = clipboard.moment();
    m_userClipboard = clipboard.ownContents();
    if (m_pastesSelection)
        m_userSelection = clipboard.ownSelectionContents();
    prepareText(!m_userClipboard, m_pastesSelection && !m_userSelection);
    offMain(
        [](DeferredPaste &p) {
            WindowSystem &ws = WindowSystem::shared();
            const qint64 pid = p.m_context->processId;
            p.m_appRunning = pid != 0 && ws.runningApplication(pid);
            if (p.m_appRunning) {
                ws.activateApplication(pid);
                p.m_inFront = p.targetInFront();
            }
        },
        &DeferredPaste::started);
}

bool DeferredPaste::owedHere() const
{
    auto &owed = m_loan->owed;
    if (!owed || owed->pid != m_context->processId
        || (owed->window != 0 && m_context->windowNumber != 0 && owed->window != m_context->windowNumber))
        return false;
    Clipboard &clipboard = Clipboard::shared();
    // Read since: the application has taken what it was owed.
    if (readByWindow(clipboard, owed->pid, owed->window, owed->inSelection)) {
        owed.reset();
        return false;
    }
    // Each selection by itself: one the user took since (a copy, a new selection) keeps what the user
    // put there, and the owed texts wait in the other.
    const QByteArray text = owed->utf8();
    owed->inClipboard = owed->inClipboard && !clipboard.takenSinceOwnWrite(Clipboard::Selection::clipboard)
        && clipboard.holdsOwnUtf8(text);
    owed->inSelection = owed->inSelection && !clipboard.takenSinceOwnWrite(Clipboard::Selection::primary)
        && clipboard.holdsOwnSelectionUtf8(text);
    if (!owed->inClipboard && !owed->inSelection) {
        owed.reset();
        return false;
    }
    return true;
}

void DeferredPaste::followUnread()
{
    auto &owed = *m_loan->owed;
    const QUuid request = m_request ? m_request->id : QUuid();
    const QString note = owed.texts.front().note;
    // Each answer's text stays its own: a Stop takes away that one and leaves the others.
    if (owed.texts.back().request == request)
        owed.texts.back().utf8 += m_utf8;
    else
        owed.texts.push_back({request, m_utf8, note, offer()});
    m_loan->offerOwed();
    printLine(QString("📋 %1 has not read its earlier paste: %2 more chars wait on the clipboard after it")
                  .arg(m_context->appName)
                  .arg(m_outcome.sent));
    if (m_request)
        m_request->markUnread(note);
    m_outcome.landing = Landing::unread;
    m_outcome.status = note;
    finish();
}

std::function<bool()> DeferredPaste::offer() const
{
    // Held weakly: the clipboard may keep the text long after the request is gone.
    std::weak_ptr<StreamingRequest> request = m_request;
    if (!m_request)
        return {};
    return [request] {
        const auto r = request.lock();
        return !r || !r->isCancelled();
    };
}

void DeferredPaste::started()
{
    if (!m_appRunning && m_context->processId == 0) {
        // Nothing was in front when the key went down (no window manager tells the active window):
        // there is no application to bring back.
        printLine(QStringLiteral("⚠️ No front application was captured"));
        leaveOnClipboard(QStringLiteral("⚠️ No window in front could be found — the answer is on the clipboard"));
        return;
    }
    if (!m_appRunning) {
        printLine(QString("⚠️ Cannot find app with PID %1").arg(m_context->processId));
        leaveOnClipboard(QString("⚠️ %1 has quit — the answer is on the clipboard").arg(m_context->appName));
        return;
    }
    m_frontChecks = 1;
    frontChecked();
}

void DeferredPaste::checkFront()
{
    ++m_frontChecks;
    offMain([](DeferredPaste &p) { p.m_inFront = p.targetInFront(); }, &DeferredPaste::frontChecked);
}

void DeferredPaste::frontChecked()
{
    if (m_inFront || m_frontChecks >= frontChecks) {
        raiseWindow();
        return;
    }
    after(0.02, &DeferredPaste::checkFront);
}

void DeferredPaste::raiseWindow()
{
    offMain([](DeferredPaste &p) { p.m_context->raiseCapturedWindow(); }, &DeferredPaste::raised);
}

void DeferredPaste::raised()
{
    // The window manager settles the raise, then the target gets a moment before any input.
    after(0.04 + 0.08, &DeferredPaste::verifyFront);
}

void DeferredPaste::verifyFront()
{
    offMain(
        [](DeferredPaste &p) {
            p.m_inFront = p.targetInFront();
            p.m_windowInFront = p.m_inFront && p.capturedWindowInFront();
        },
        &DeferredPaste::frontVerified);
}

void DeferredPaste::frontVerified()
{
    if (!m_inFront) {
        leaveOnClipboard(QString("⚠️ Could not bring %1 to the front — the answer is on the clipboard")
                .arg(m_context->appName));
        return;
    }
    if (!m_windowInFront) {
        leaveOnClipboard(QString("⚠️ Another %1 window is in front — the answer is on the clipboard")
                .arg(m_context->appName));
        return;
    }
    if (cancelled()) {
        abandon(QString());
        return;
    }
    if (!m_context->isLikelyWebEditor()) {
        withText(&DeferredPaste::writeClipboard);
        return;
    }
    // A click where the mouse was at the press could land anywhere (a link, the page around the
    // field): the captured field is given the focus back first, and the click is left for when
    // that cannot be done.
    offMain(
        [](DeferredPaste &p) {
            const AXElement &field = p.m_context->focusedElement;
            Accessibility &ax = p.m_context->accessibility();
            p.m_fieldFocused = field && ax.hasFocus(field) == true;
            if (field && !p.m_fieldFocused && ax.focus(field) == AXError::success)
                p.m_fieldFocused = ax.hasFocus(field) == true;
        },
        &DeferredPaste::focusChecked);
}

void DeferredPaste::focusChecked()
{
    if (m_fieldFocused) {
        printLine("🎯 The captured field of " + m_context->appName + " has the focus");
        withText(&DeferredPaste::writeClipboard);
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
    withText(&DeferredPaste::writeClipboard);
}

void DeferredPaste::writeClipboard()
{
    if (cancelled()) {
        abandon(QString());
        return;
    }
    if (savedClipboardIsStale())
        return;
    m_borrowedClipboard = true;
    ++m_outcome.clipboardAttempts;
    setClipboardText();
}

bool DeferredPaste::savedClipboardIsStale()
{
    // Another program took the clipboard since the user's was saved: a copy made a moment before the
    // answer would go there (this program may not have heard of it yet, but the display has), or a
    // clipboard manager taking it back. Either way it is read again before the write.
    Clipboard &clipboard = Clipboard::shared();
    const bool stale = clipboard.takenSince(m_savedAt, Clipboard::Selection::clipboard)
        || (m_pastesSelection && clipboard.takenSince(m_savedAt, Clipboard::Selection::primary));
    if (!stale || m_saves >= clipboardSaves)
        return false;
    saveUserClipboardAgain();
    return true;
}

void DeferredPaste::saveUserClipboardAgain()
{
    ++m_saves;
    m_savedAt = Clipboard::shared().moment();
    // Reading another program's clipboard waits on it: off the main thread. Only a copy the user made
    // replaces the saved one; a clipboard manager putting back this program's text or the saved copy
    // does not.
    offMain(
        [own = ownTexts()](DeferredPaste &p) {
            Clipboard &clipboard = Clipboard::shared();
            p.m_usersNewCopy = false;
            if (auto read = clipboard.contents(); isUsersCopy(read, own, p.m_utf8, p.m_userClipboard)) {
                p.m_userClipboard = std::move(read);
                p.m_usersNewCopy = true;
            }
            if (p.m_pastesSelection)
                if (auto read = clipboard.selectionContents(); isUsersCopy(read, own, p.m_utf8, p.m_userSelection)) {
                    p.m_userSelection = std::move(read);
                    p.m_usersNewCopy = true;
                }
        },
        &DeferredPaste::savedAgain);
}

void DeferredPaste::savedAgain()
{
    if (m_usersNewCopy)
        Logger::shared().log(source, LogLevel::info, "📋 The clipboard changed while the paste began; the user's new copy is kept");
    else
        Logger::shared().log(source, LogLevel::debug,
            "The clipboard was taken back with a text this program put there or the saved copy (a clipboard "
            "manager): not a copy of the user's");
    writeClipboard();
}

void DeferredPaste::setClipboardText()
{
    // The write takes the clipboard over; emptying it first would only let a clipboard manager refill
    // it. The selection goes first: a manager that copies a new selection into the clipboard then
    // finds the clipboard already holding the same text.
    Clipboard &clipboard = Clipboard::shared();
    ownTexts().add(m_utf8);
    if (!m_writtenAt)
        m_writtenAt = clipboard.moment();
    // Keys that paste the PRIMARY selection find the text there too.
    if (m_pastesSelection)
        clipboard.offerUtf8Text(m_utf8, Clipboard::Selection::primary, offer(), Clipboard::Use::pasteOnly);
    clipboard.offerUtf8Text(m_utf8, Clipboard::Selection::clipboard, offer(), Clipboard::Use::pasteOnly);
    after(0.02, &DeferredPaste::verifyClipboard);
}

bool DeferredPaste::holdsText()
{
    // Refused by the display (another program's copy is newer than what the toolkit last heard), the
    // write may still look done to the toolkit; the display is asked.
    Clipboard &clipboard = Clipboard::shared();
    const bool inClipboard
        = clipboard.holdsOwnUtf8(m_utf8) && !clipboard.takenSinceOwnWrite(Clipboard::Selection::clipboard);
    return inClipboard
        && (!m_pastesSelection
            || (clipboard.holdsOwnSelectionUtf8(m_utf8) && !clipboard.takenSinceOwnWrite(Clipboard::Selection::primary)));
}

void DeferredPaste::verifyClipboard()
{
    const int n = m_outcome.clipboardAttempts;
    if (holdsText()) {
        m_clipboardHeldAnswer = true;
        Logger::shared().log(source, LogLevel::debug,
            QString("Clipboard verified (attempt %1): %2 chars").arg(n).arg(m_outcome.sent));
        prepareToPaste();
        return;
    }
    Logger::shared().log(source, LogLevel::warning, QString("Clipboard verification failed (attempt %1)").arg(n));
    if (n < clipboardWrites) {
        // Written again once the toolkit has heard of the other owner (it writes with the latest
        // time it knows of, which the display refuses when older than that owner's).
        after(0.03 * n, &DeferredPaste::writeClipboard);
        return;
    }
    // Another program keeps taking the clipboard: the paste is made only if what it serves is the text.
    offMain(
        [](DeferredPaste &p) {
            Clipboard &clipboard = Clipboard::shared();
            p.m_otherOwnerServesText = OwnTexts::plainTextOf(clipboard.contents()) == p.m_utf8
                && (!p.m_pastesSelection || OwnTexts::plainTextOf(clipboard.selectionContents()) == p.m_utf8);
        },
        &DeferredPaste::otherOwnerChecked);
}

void DeferredPaste::otherOwnerChecked()
{
    if (cancelled()) {
        abandon(QString());
        return;
    }
    if (m_otherOwnerServesText) {
        Logger::shared().log(source, LogLevel::warning,
            "Another program (a clipboard manager) holds the clipboard with the answer: pasted from there");
        prepareToPaste();
        return;
    }
    // Never pasted from a clipboard that holds something else: what the user had comes back where
    // this program still holds it, and the line says the answer did not go in.
    printLine("⚠️ The clipboard was taken back each time; nothing pasted into " + m_context->appName);
    giveBackBorrowed();
    m_outcome.landing = Landing::notLanded;
    m_outcome.offClipboard = true;
    m_outcome.status = QString("⚠️ Could not paste into %1: another program kept taking the clipboard back — "
                               "the answer was not pasted")
                           .arg(m_context->appName);
    Logger::shared().log(source, LogLevel::warning, m_outcome.status);
    finish();
}

void DeferredPaste::prepareToPaste()
{
    // The user may have switched away while the clipboard was prepared. The field is read
    // before the shortcut, so what the paste adds can be told.
    offMain(
        [](DeferredPaste &p) {
            p.m_windowInFront = p.capturedWindowInFront();
            p.m_terminal = p.m_context->isTerminal();
            Accessibility &ax = p.m_context->accessibility();
            AXElement field = p.m_context->focusedElement;
            if (!field) {
                // The application did not answer at capture; in front now, it is asked again.
                field = ax.focusedElement(p.m_context->appElement);
                if (field) {
                    printLine("📍 Found the focused element of " + p.m_context->appName + " for the paste");
                    p.m_terminal = p.m_terminal || ax.role(field) == QStringLiteral("terminal");
                }
            }
            p.m_target = field;
            if (!field) {
                p.m_field = Field::unseen;
                return;
            }
            if (ax.takesText(field) == false) {
                p.m_field = Field::noText;
                return;
            }
            if (p.m_outcome.sent > checkedByEndCharacters) {
                p.m_byEnd = true;
                p.m_endBefore = ax.textEnd(field, endCharacters);
                p.m_field = p.m_endBefore ? Field::watched : Field::unseen;
                return;
            }
            const auto value = ax.value(field);
            p.m_field = value ? Field::watched : Field::unseen;
            p.m_before = ReportedText::comparable(value.value_or(QString()));
            if (p.m_outcome.sent <= watchedInsertionCharacters)
                p.m_insertions = ax.watchInsertions(field);
        },
        &DeferredPaste::sendPaste);
}

void DeferredPaste::sendPaste()
{
    if (cancelled()) {
        abandon(QString());
        return;
    }
    // The field was looked at on the paste's thread, which an application slow to answer holds for
    // seconds: the user may have brought another window forward meanwhile. The keys go only where
    // the captured window is in front as they are posted.
    Front front = m_windowInFront ? capturedWindowInFrontNow() : Front::elsewhere;
    if (front == Front::changing) {
        if (m_keyChecks++ < keyChecks) {
            after(0.02, &DeferredPaste::sendPaste);
            return;
        }
        // The display names no focused window at all: the check made off the main thread stands.
        front = Front::captured;
    }
    if (front != Front::captured) {
        leaveOnClipboard(QString("⚠️ %1 is no longer in front — the answer is on the clipboard").arg(m_context->appName));
        return;
    }
    if (m_field == Field::noText) {
        // A button, a list: nothing there takes text.
        printLine("📋 The focused element of " + m_context->appName + " takes no text; not pasted");
        notLanded(0);
        return;
    }
    // A terminal found only now (by its element) has the keys of a terminal of its own kind.
    const auto keys = m_context->isTerminal() ? m_context->pasteKeys()
        : m_terminal                          ? SyntheticInput::PasteKeys::terminal
                                              : SyntheticInput::PasteKeys::standard;
    const QString keysText = SyntheticInput::keysText(keys);
    printLine("📋 Posting " + keysText + " via XTest...");
    if (!SyntheticInput::shared().sendPaste(keys)) {
        printLine("❌ Failed to post the paste shortcut!");
        leaveOnClipboard(QStringLiteral("⚠️ Could not paste — the answer is on the clipboard"));
        return;
    }
    printLine("📋 ✅ " + keysText + " posted");
    m_outcome.pasted = true;
    const int w = pasteWaitMs(m_outcome.sent);
    Logger::shared().log(source, LogLevel::debug,
        QString("Paste wait: %1ms (attempt %2)").arg(w).arg(m_outcome.clipboardAttempts));
    m_watchStart = Scheduler::shared().uptime();
    after(w / 1000.0, m_field == Field::unseen ? &DeferredPaste::lookAgain : &DeferredPaste::watch);
}

void DeferredPaste::lookAgain()
{
    // No field could be read before the paste: the application is asked for its focused element
    // once more, now that it has taken the keys. What the field holds now proves nothing (the text
    // may have been there before); from here on it is watched, and only a change counts.
    offMain(
        [](DeferredPaste &p) {
            Accessibility &ax = p.m_context->accessibility();
            if (!p.m_target)
                p.m_target = ax.focusedElement(p.m_context->appElement);
            if (p.m_target && p.m_outcome.sent > checkedByEndCharacters) {
                p.m_byEnd = true;
                p.m_endBefore = ax.textEnd(p.m_target, endCharacters);
                if (p.m_endBefore) {
                    p.m_field = Field::watched;
                    p.m_noBefore = true;
                }
                return;
            }
            const auto now = p.m_target ? ax.value(p.m_target) : std::nullopt;
            if (!now)
                return;
            p.m_field = Field::watched;
            p.m_noBefore = true;
            p.m_before = ReportedText::comparable(*now);
            if (p.m_outcome.sent <= watchedInsertionCharacters)
                p.m_insertions = ax.watchInsertions(p.m_target);
        },
        &DeferredPaste::lookedAgain);
}

void DeferredPaste::lookedAgain()
{
    if (m_field != Field::watched || cancelled()) {
        awaitRead();
        return;
    }
    watch();
}

bool DeferredPaste::readByTarget()
{
    return readByWindow(Clipboard::shared(), m_context->processId, m_context->windowNumber, m_pastesSelection);
}

bool DeferredPaste::quietSinceRead()
{
    // Only the target's reads count: a clipboard manager polling the clipboard is not done with it.
    const std::optional<double> last
        = lastReadByTarget(Clipboard::shared(), m_context->processId, m_context->windowNumber, m_pastesSelection);
    return !last || Scheduler::shared().uptime() - *last >= readSettle;
}

void DeferredPaste::awaitRead()
{
    // The field cannot be read back, but this program serves the text: the application has taken the
    // paste once it asked for it. A frozen one asks when it comes back, and the clipboard waits.
    const double now = Scheduler::shared().uptime();
    const bool over = now - m_watchStart >= watchBound || (m_loan->watchEndsAt && now >= *m_loan->watchEndsAt);
    const bool read = readByTarget();
    if (cancelled()) {
        // The application got an empty text and may ask again for other formats of it (a toolkit
        // falls back to older text formats): it must find the same until it has stopped asking,
        // so the user's copy comes back only then.
        if (over || (read && quietSinceRead()))
            stopped();
        else
            after(watchInterval, &DeferredPaste::awaitRead);
        return;
    }
    if (read) {
        unseen();
        return;
    }
    if (over) {
        unread();
        return;
    }
    if (takenBeforeRead()) {
        ++m_offeredAgain;
        offMain(
            [](DeferredPaste &p) {
                Clipboard &clipboard = Clipboard::shared();
                const auto servesText = [&](Clipboard::Selection which) {
                    return clipboard.takenSinceOwnWrite(which)
                        && OwnTexts::plainTextOf(which == Clipboard::Selection::primary ? clipboard.selectionContents()
                                                                                         : clipboard.contents())
                        == p.m_utf8;
                };
                p.m_takenWithText[0] = servesText(Clipboard::Selection::clipboard);
                p.m_takenWithText[1] = p.m_pastesSelection && servesText(Clipboard::Selection::primary);
            },
            &DeferredPaste::takenBackChecked);
        return;
    }
    after(watchInterval, &DeferredPaste::awaitRead);
}

bool DeferredPaste::takenBeforeRead()
{
    // Either may be what the keys read: terminals and toolkits differ on Shift+Insert.
    Clipboard &clipboard = Clipboard::shared();
    return m_offeredAgain < clipboardWrites
        && (clipboard.takenSinceOwnWrite(Clipboard::Selection::clipboard)
            || (m_pastesSelection && clipboard.takenSinceOwnWrite(Clipboard::Selection::primary)));
}

void DeferredPaste::takenBackChecked()
{
    // A manager that made the text a copy of its own would serve it to the application unseen, and
    // the paste would wait out its watch: the text is offered here again, so the application's read
    // is seen. It is the same text, which a manager does not take again. Anything else there (a copy
    // of the user's) is not this paste's and stays.
    if (cancelled()) {
        after(watchInterval, &DeferredPaste::awaitRead);
        return;
    }
    for (const Clipboard::Selection which : {Clipboard::Selection::clipboard, Clipboard::Selection::primary}) {
        if (!m_takenWithText[int(which == Clipboard::Selection::primary)])
            continue;
        Logger::shared().log(source, LogLevel::debug,
            "Another program (a clipboard manager) took the pasted text over before it was read: offered again");
        Clipboard::shared().offerUtf8Text(m_utf8, which, offer(), Clipboard::Use::pasteOnly);
    }
    after(watchInterval, &DeferredPaste::awaitRead);
}

void DeferredPaste::watch()
{
    // The field's text may be megabytes: it is compared off the main thread too.
    offMain(
        [](DeferredPaste &p) {
            if (p.m_byEnd) {
                const auto end = p.m_context->accessibility().textEnd(p.m_target, endCharacters);
                p.m_nowKept = end ? std::optional<int>(p.keptByEnd(*end)) : std::nullopt;
                return;
            }
            const auto now = p.m_context->accessibility().value(p.m_target);
            p.m_nowKept = now ? std::optional<int>(p.keptIn(*now)) : std::nullopt;
            if (p.m_insertions && !p.m_insertionSeen)
                p.m_insertionSeen = ReportedText::holds(p.m_insertions->inserted(), p.m_text);
        },
        &DeferredPaste::looked);
}

int DeferredPaste::keptIn(const QString &reported) const
{
    // Compared as applications report text. What the paste added: the part of the new value
    // between what it shares with the old one at the start and at the end.
    const QString now = ReportedText::comparable(reported);
    const QString &before = m_before;
    const QString &text = m_comparableText;
    const qsizetype limit = std::min(before.size(), now.size());
    qsizetype prefix = 0;
    while (prefix < limit && before.at(prefix) == now.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && before.at(before.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
        ++suffix;
    const qsizetype added = now.size() - prefix - suffix;
    // An editor may drop the line breaks the text ends with.
    QStringView core(text);
    while (!core.isEmpty() && core.back() == u'\n')
        core.chop(1);
    if (added >= core.size()) {
        // The text may begin or end like what surrounds it, which the shared parts then took in.
        const qsizetype from = std::max<qsizetype>(0, prefix - text.size());
        const qsizetype to = std::min(now.size(), now.size() - suffix + text.size());
        if (QStringView(now).mid(from, to - from).indexOf(core) >= 0)
            return m_outcome.sent;
    }
    // Part of the text: the longest beginning of it found where the paste went in.
    qsizetype n = 0;
    while (n < added && n < text.size() && now.at(prefix + n) == text.at(n))
        ++n;
    return GraphemeText::count(QStringView(m_text).left(ReportedText::originalLength(m_text, n)));
}

namespace {
// An end of text as it is compared: without line breaks (a terminal breaks a long line where it
// shows it) and without the blanks it ends with (a terminal's last row, an editor's final newline).
QString endForm(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\n' && c != u'\r')
            out += c;
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out;
}
} // namespace

bool DeferredPaste::endShowsText(const AXTextEnd &end) const
{
    const QString tail = endForm(QStringView(m_comparableText).right(2 * endCompared)).right(endCompared);
    if (tail.isEmpty())
        return false;
    return endForm(ReportedText::comparable(end.last)).endsWith(tail)
        || endForm(ReportedText::comparable(end.beforeCaret)).endsWith(tail);
}

int DeferredPaste::keptByEnd(const AXTextEnd &now) const
{
    const bool shown = endShowsText(now);
    if (m_terminal) {
        // A terminal keeps only the end of what it shows: its length says nothing, its end does,
        // once it shows what it did not before.
        const bool shownBefore = m_endBefore && endShowsText(*m_endBefore);
        return shown && !shownBefore ? m_outcome.sent : 0;
    }
    const int grown = m_endBefore ? now.characters - m_endBefore->characters : 0;
    if (shown && grown >= m_endLength)
        return m_outcome.sent;
    // Grown by part of it at most: what went in cannot be read, only counted.
    return std::clamp(grown, 0, std::max(0, m_outcome.sent - 1));
}

void DeferredPaste::looked()
{
    const double now = Scheduler::shared().uptime();
    const bool over = now - m_watchStart >= watchBound;
    if (cancelled()) {
        // Whatever the field shows, the text is served to nobody now; its copy comes back once read.
        awaitRead();
        return;
    }
    if (m_insertionSeen) {
        // Seen going in, whatever the field did with it after (a chat sends it at once).
        printLine("📋 " + m_context->appName + " reported the whole answer inserted");
        m_outcome.kept = m_outcome.sent;
        landed();
        return;
    }
    if (m_nowKept) {
        const int kept = *m_nowKept;
        if (kept >= m_outcome.sent) {
            m_outcome.kept = kept;
            landed();
            return;
        }
        if (kept != m_lastKept) {
            m_lastKept = kept;
            m_keptSince = now;
        } else if (kept > 0 && now - m_keptSince >= settledAfter) {
            notLanded(kept);
            return;
        }
        if (over) {
            // Nothing seen and never asked for: the application has not got to its keys yet.
            // A field found only after the paste and unchanged since: the text may have gone in
            // before the first look.
            if (kept == 0 && !readByTarget())
                unread();
            else if ((m_noBefore || (m_byEnd && m_terminal)) && kept == 0)
                unseen();
            else
                notLanded(kept);
            return;
        }
    } else if (over) {
        if (readByTarget())
            unseen();
        else
            unread();
        return;
    }
    after(watchInterval, &DeferredPaste::watch);
}

void DeferredPaste::landed()
{
    printLine(QString("📋 ✅ Paste seen in %1 (%2 chars)").arg(m_context->appName).arg(m_outcome.kept));
    m_outcome.landing = Landing::landed;
    // The user's clipboard comes back, unless something else has taken the clipboard meanwhile.
    giveBackBorrowed();
    finish();
}

void DeferredPaste::giveBackBorrowed()
{
    if (!std::exchange(m_borrowedClipboard, false))
        return;
    // Both are judged before either is written; the selection goes back first and the clipboard last,
    // so a clipboard manager that copies the one into the other ends with the user's copy.
    Clipboard &clipboard = Clipboard::shared();
    auto savedClipboard = std::exchange(m_userClipboard, std::nullopt);
    auto savedSelection = std::exchange(m_userSelection, std::nullopt);
    const bool clipboardBack = savedClipboard && !clipboard.takenSinceOwnWrite(Clipboard::Selection::clipboard)
        && clipboard.holdsOwnUtf8(m_utf8);
    const bool selectionBack = savedSelection && m_pastesSelection
        && !clipboard.takenSinceOwnWrite(Clipboard::Selection::primary) && clipboard.holdsOwnSelectionUtf8(m_utf8);
    if (selectionBack) {
        clipboard.setSelectionContents(*savedSelection);
        ownTexts().givenBackSelection = savedSelection;
    }
    if (clipboardBack) {
        clipboard.setContents(*savedClipboard);
        ownTexts().givenBackClipboard = savedClipboard;
    }
}

void DeferredPaste::keepAnswerBorrowed()
{
    if (std::exchange(m_borrowedClipboard, false) && m_request)
        m_loan->hold(m_request->id, std::exchange(m_userClipboard, std::nullopt),
            std::exchange(m_userSelection, std::nullopt), m_pastesSelection);
}

bool DeferredPaste::copiedOverAnswer()
{
    Clipboard &clipboard = Clipboard::shared();
    return m_clipboardHeldAnswer
        && (clipboard.takenSinceOwnWrite(Clipboard::Selection::clipboard) || !clipboard.holdsOwnUtf8(m_utf8));
}

void DeferredPaste::notLanded(int kept)
{
    m_outcome.kept = kept;
    leaveOnClipboard(StreamingRequest::onClipboardNote(*m_context, kept, m_outcome.sent));
}

void DeferredPaste::unseen()
{
    // Whether it landed cannot be told: the text stays on the clipboard for the user.
    printLine("📋 The paste into " + m_context->appName + " cannot be checked; the answer stays on the clipboard");
    keepAnswerBorrowed();
    m_outcome.landing = Landing::unseen;
    m_outcome.status = StreamingRequest::uncheckedNote(*m_context);
    finish();
}

void DeferredPaste::unread()
{
    // Its keys are still on their way to the application: the text waits for it where they paste
    // from, and what of the answer follows goes there after it.
    printLine(QString("📋 %1 has not read its paste after %2 s; it waits on the clipboard")
                  .arg(m_context->appName)
                  .arg(watchBound));
    m_leftLanding = Landing::unread;
    leaveOnClipboard(StreamingRequest::unreadNote(*m_context));
}

void DeferredPaste::stopped()
{
    takeBack();
    m_outcome.landing = Landing::abandoned;
    finish();
}

void DeferredPaste::takeBack()
{
    // What was borrowed for the stopped request comes back: this paste's, and what its earlier texts
    // still hold on the clipboard.
    printLine("🛑 Paste into " + m_context->appName + " stopped; the clipboard goes back as it was");
    keepAnswerBorrowed();
    if (m_request)
        m_loan->giveBack(m_request->id);
}

void DeferredPaste::abandon(const QString &status)
{
    // Cancelled: nothing is pasted, and the user's clipboard goes back as it was; a copy the user
    // made meanwhile stays.
    if (m_borrowedClipboard)
        takeBack();
    m_outcome.status = status;
    m_outcome.landing = Landing::abandoned;
    printLine("🛑 Deferred paste abandoned: request cancelled");
    finish();
}

void DeferredPaste::leaveOnClipboard(const QString &status)
{
    m_leftStatus = status;
    withText(&DeferredPaste::leftOnClipboard);
}

void DeferredPaste::leftOnClipboard()
{
    const QString status = std::exchange(m_leftStatus, QString());
    Clipboard &clipboard = Clipboard::shared();
    const bool copiedOver = copiedOverAnswer();
    // Keys that paste the selection read it there: a copy the user made meanwhile takes only the
    // clipboard, and a paste still to be read waits in the selection.
    const bool waitsInSelection = copiedOver && m_leftLanding == Landing::unread && m_pastesSelection
        && !clipboard.takenSinceOwnWrite(Clipboard::Selection::primary) && clipboard.holdsOwnSelectionUtf8(m_utf8);
    if (copiedOver && !waitsInSelection) {
        // Something was copied after the answer went on the clipboard: the user's copy stays, and
        // what the answer borrowed is not given back over it either.
        m_borrowedClipboard = false;
        const QString since = QStringLiteral("something was copied there since");
        m_outcome.status = m_outcome.kept > 0
            ? StreamingRequest::keptLabel(m_context->appName, m_outcome.kept, m_outcome.sent)
                + ", and the answer was not left on the clipboard: " + since
            : QString("⚠️ %1 did not take the answer, and it was not left on the clipboard: %2")
                  .arg(m_context->appName, since);
        m_outcome.landing = Landing::notLanded;
        m_outcome.offClipboard = true;
        Logger::shared().log(source, LogLevel::warning, m_outcome.status);
        finish();
        return;
    }
    // Left for the user, it is an ordinary copy; one that waits for its application's paste keys is
    // still there only to be pasted.
    const Clipboard::Use use = m_leftLanding == Landing::unread ? Clipboard::Use::pasteOnly : Clipboard::Use::copy;
    // The hint names keys that paste the selection: the answer is there too (first, as the write
    // of the paste does).
    // A selection the user made since the paste's keys stays: the text waits on the clipboard alone.
    const bool selectionTaken = m_pastesSelection && m_leftLanding == Landing::unread
        && clipboard.takenSinceOwnWrite(Clipboard::Selection::primary);
    if (!m_writtenAt)
        m_writtenAt = clipboard.moment();
    if (m_pastesSelection && !selectionTaken
        && (!clipboard.holdsOwnSelectionUtf8(m_utf8) || use == Clipboard::Use::copy))
        clipboard.offerUtf8Text(m_utf8, Clipboard::Selection::primary, offer(), use);
    if (!waitsInSelection) {
        const bool held = clipboard.holdsOwnUtf8(m_utf8);
        // Not borrowed yet (the target was gone before the write): what the user had is held.
        if (!held)
            m_borrowedClipboard = true;
        if (!held || use == Clipboard::Use::copy)
            clipboard.offerUtf8Text(m_utf8, Clipboard::Selection::clipboard, offer(), use);
    }
    keepAnswerBorrowed(); // the answer stays there instead
    if (m_leftLanding == Landing::unread) {
        ClipboardLoan::Owed owed;
        owed.pid = m_context->processId;
        owed.window = m_context->windowNumber;
        owed.inClipboard = !waitsInSelection;
        owed.inSelection = m_pastesSelection && !selectionTaken;
        owed.since = *m_writtenAt;
        owed.texts.push_back({m_request ? m_request->id : QUuid(), m_utf8, status, offer()});
        owed.remember = [](const QByteArray &utf8) { ownTexts().add(utf8); };
        m_loan->owed = std::move(owed);
        if (m_request)
            m_request->markUnread(status);
    }
    m_outcome.status = status;
    m_outcome.landing = m_leftLanding;
    Logger::shared().log(source, LogLevel::warning, status);
    finish();
}

void DeferredPaste::finish()
{
    dropInsertionWatch();
    if (auto done = std::exchange(m_done, nullptr))
        done(m_outcome);
}

void DeferredPaste::dropInsertionWatch()
{
    if (!m_insertions)
        return;
    pasteThread().async([watch = std::shared_ptr<InsertionWatch>(std::move(m_insertions))] {});
}
