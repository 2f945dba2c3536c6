#include "voice/CursorContext.h"

#include "core/Scheduler.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowSystem.h"
#include "core/GraphemeText.h"
#include "platform/Workspace.h"
#include "voice/ReportedText.h"
#include "core/ConsoleLine.h"

namespace {

const QStringList bundleMarkers = {"chrome", "safari", "firefox", "arc", "cursor", "todesktop", "vscode", "code",
    "slack", "discord", "notion", "obsidian", "figma", "whatsapp", "net.whatsapp", "telegram", "ph.telegra", "signal",
    "org.whispersystems", "viber", "line", "skype"};
const QStringList nameMarkers = {"cursor", "visual studio", "slack", "whatsapp", "telegram", "signal"};
const QString terminalRole = QStringLiteral("terminal");

} // namespace

CursorContext::CursorContext(Accessibility &accessibility, QUuid requestId, QDateTime capturedAt,
    std::optional<QString> bundleId, QString appName, QString windowTitle, quint64 windowNumber, qint64 processId,
    AXElement knownWindow, bool readElements)
    : requestId(requestId)
    , capturedAt(std::move(capturedAt))
    , bundleId(std::move(bundleId))
    , appName(std::move(appName))
    , windowTitle(std::move(windowTitle))
    , windowNumber(windowNumber)
    , processId(processId)
    , appElement(accessibility.applicationElement(processId))
    , m_accessibility(&accessibility)
{
    capturedMouseLocation = SyntheticInput::shared().mouseLocation();
    if (!readElements) {
        m_terminal = this->bundleId && Workspace::shared().isTerminalEmulator(*this->bundleId);
        return;
    }
    captureWindowAndElement(std::move(knownWindow));
    // Chrome's tab would be read here; without a scripting interface on Linux the fields stay empty.
}

std::shared_ptr<CursorContext> CursorContext::ofWindow(
    Accessibility &ax, const std::optional<RunningApplication> &app, quint64 window)
{
    const QUuid id = QUuid::createUuid();
    if (!app)
        return std::shared_ptr<CursorContext>(new CursorContext(
            ax, id, Scheduler::shared().now(), std::nullopt, "Unknown", QString(), 0, 0, nullptr, false));
    const std::optional<QString> bundle = app->bundleId.isEmpty() ? std::nullopt : std::optional(app->bundleId);
    const QString name = app->name.isEmpty() ? QStringLiteral("Unknown") : app->name;
    quint64 number = 0;
    QString title;
    for (const WindowInfo &w : WindowSystem::shared().windowList()) {
        if (w.pid != app->pid || !w.id)
            continue;
        if (!number || w.id == window) {
            number = w.id;
            title = w.title;
        }
        if (w.id == window)
            break;
    }
    return std::shared_ptr<CursorContext>(new CursorContext(
        ax, id, Scheduler::shared().now(), bundle, name, title, number, app->pid, nullptr, false));
}

std::shared_ptr<CursorContext> CursorContext::coveredWindow(Accessibility &ax, quint32 keyDownTime)
{
    WindowSystem &ws = WindowSystem::shared();
    const std::optional<quint64> window = ws.windowBeforeOwnActivation(keyDownTime);
    if (!window)
        return nullptr;
    qint64 pid = 0;
    for (const WindowInfo &w : ws.windowList())
        if (w.id == *window)
            pid = w.pid;
    // A window that has gone since has no application: its answer waits on the clipboard.
    auto context = ofWindow(ax, pid ? ws.runningApplication(pid) : std::nullopt, *window);
    context->coveredAtCapture = true;
    printLine("📍 Captured the window the key went down in, behind one brought forward since: " + context->appName
        + " - " + context->windowTitle);
    return context;
}

std::shared_ptr<CursorContext> CursorContext::frontWindow(Accessibility &ax, quint32 keyDownTime)
{
    WindowSystem &ws = WindowSystem::shared();
    const auto front = ws.frontmostApplication();
    // The focused window when it is the application's, else its front-most one.
    auto context = ofWindow(ax, front, front ? ws.focusedWindow() : 0);
    // What was read may be a window this program brought forward after the key went down.
    if (auto covered = coveredWindow(ax, keyDownTime))
        return covered;
    return context;
}

std::shared_ptr<CursorContext> CursorContext::capture(Accessibility &ax, quint32 keyDownTime)
{
    // Nothing is asked of a window this program brought forward after the key went down (it may
    // be a busy application's).
    if (auto covered = coveredWindow(ax, keyDownTime))
        return covered;
    auto context = captureFront(ax);
    // Such a window may also have come forward while the application was read: what was read is
    // then of no use.
    if (auto covered = coveredWindow(ax, keyDownTime))
        return covered;
    return context;
}

std::shared_ptr<CursorContext> CursorContext::captureFront(Accessibility &ax)
{
    const QUuid id = QUuid::createUuid();
    const auto front = WindowSystem::shared().frontmostApplication();
    if (!front)
        return std::make_shared<CursorContext>(
            ax, id, Scheduler::shared().now(), std::nullopt, "Unknown", QString(), 0, 0);

    const std::optional<QString> bundle = front->bundleId.isEmpty() ? std::nullopt : std::optional(front->bundleId);
    const QString name = front->name.isEmpty() ? QStringLiteral("Unknown") : front->name;

    QString title;
    AXElement window = ax.focusedWindow(ax.applicationElement(front->pid));
    if (window)
        title = ax.title(window).value_or(QString());

    quint64 number = 0;
    for (const WindowInfo &w : WindowSystem::shared().windowList()) {
        if (w.pid == front->pid && w.id) {
            number = w.id;
            break;
        }
    }

    printLine("📍 Captured cursor context: " + name + " - " + title);
    return std::make_shared<CursorContext>(
        ax, id, Scheduler::shared().now(), bundle, name, title, number, front->pid, std::move(window));
}

void CursorContext::captureWindowAndElement(AXElement knownWindow)
{
    Accessibility &ax = *m_accessibility;
    int error = AXError::success;
    const bool known = knownWindow != nullptr;
    AXElement window = known ? std::move(knownWindow) : ax.focusedWindow(appElement, &error);
    if (!window) {
        printLine("⚠️ Could not capture window in " + appName);
    } else {
        capturedWindow = window;
        if (known && windowTitle.isEmpty())
            printLine("📍 Captured window in " + appName);
        else if (known)
            printLine("📍 Captured window: '" + windowTitle + "' in " + appName);
        else if (auto title = ax.title(window))
            printLine("📍 Captured window: '" + *title + "' in " + appName);
        else
            printLine("📍 Captured window in " + appName);
    }

    AXElement element = ax.focusedElement(appElement, &error);
    if (!element) {
        printLine("⚠️ Could not capture focused element in " + appName);
        m_terminal = bundleId && Workspace::shared().isTerminalEmulator(*bundleId);
        return;
    }
    focusedElement = element;
    if (auto role = ax.role(element)) {
        elementRole = *role;
        printLine("📍 Captured focused element: " + elementRole);
    }
    m_terminal = elementRole == terminalRole || (bundleId && Workspace::shared().isTerminalEmulator(*bundleId));
    if (auto range = getSelectedTextRangeUTF16(element)) {
        cursorIndexUTF16 = range->location + range->length;
        printLine(QString("📍 Captured initial cursor index: %1 (utf16)").arg(*cursorIndexUTF16));
    }
}

std::optional<AXTextRange> CursorContext::getSelectedTextRangeUTF16(const AXElement &element)
{
    auto range = m_accessibility->selectedTextRange(element);
    if (!range)
        return std::nullopt;
    return AXTextRange{std::max(0, range->location), std::max(0, range->length)};
}

bool CursorContext::isLikelyWebEditor() const
{
    if (elementRole == AXRole::webArea || elementRole == AXRole::group)
        return true;
    const QString bundle = bundleId.value_or(QString()).toLower();
    for (const QString &m : bundleMarkers)
        if (bundle.contains(m))
            return true;
    const QString name = appName.toLower();
    for (const QString &m : nameMarkers)
        if (name.contains(m))
            return true;
    return false;
}

bool CursorContext::isChrome() const
{
    return bundleId.value_or(QString()).toLower().contains("com.google.chrome")
        || appName.toLower().contains("google chrome");
}

namespace {

// After a write that ran out of time: reads the field again (the application may still be busy
// with the write) until a read succeeds. Nothing when no read got through.
std::optional<QString> rereadAfterTimeout(Accessibility &ax, const AXElement &element)
{
    constexpr int attempts = 3;
    for (int i = 0; i < attempts; ++i)
        if (auto value = ax.value(element))
            return value;
    return std::nullopt;
}

} // namespace

CursorContext::Insert CursorContext::insert(const QString &text)
{
    if (!focusedElement) {
        printLine("📍 No element captured for background insert");
        return Insert::failed;
    }
    if (m_keptLess)
        return Insert::keptLess;
    printLine("📍 Attempting background insert into " + elementRole + "...");
    Accessibility &ax = *m_accessibility;
    // Read before every write anyway, so it also tells whether the last write went in whole.
    const std::optional<QString> value = ax.value(focusedElement);
    if (value && lastWriteCutShort(*value))
        return Insert::keptLess;
    m_lastWrite.reset();
    // The range only decides the point when no caret is tracked yet.
    const std::optional<AXTextRange> selection =
        cursorIndexUTF16 ? std::nullopt : ax.selectedTextRange(focusedElement);
    const QString sent = QString(text).remove(QChar(0));

    if (value) {
        const int length = int(value->size());
        int p = length;
        if (cursorIndexUTF16)
            p = *cursorIndexUTF16;
        else if (selection)
            p = std::max(0, selection->location + std::max(0, selection->length));
        p = std::clamp(p, 0, length);
        // Never split a surrogate pair.
        if (p > 0 && p < length && value->at(p).isLowSurrogate())
            ++p;
        int error = ax.insertText(focusedElement, *value, p, text);
        if (error == AXError::timedOut) {
            // The write may still have landed: look before anything is written again.
            const auto now = rereadAfterTimeout(ax, focusedElement);
            if (!now) {
                printLine("📍 ⚠️ Background insert timed out and the field cannot be read; not written again");
                return Insert::unseen;
            }
            if (now->size() >= length + sent.size() && now->mid(p, sent.size()) == sent) {
                printLine("📍 Background insert timed out but landed");
                error = AXError::success;
            } else if (now->size() > length && sent.startsWith(now->mid(p, now->size() - length))) {
                // A field with a length limit took the beginning: the next look counts the rest as lost.
                printLine("📍 Background insert timed out and landed in part");
                error = AXError::success;
            }
        }
        if (error == AXError::success) {
            const int caret = p + int(sent.size());
            cursorIndexUTF16 = caret;
            m_lastWrite = Write{p, length, sent, text};
            if (!m_written)
                m_written = Written{p, length, {}, true};
            else if (p != m_written->at + m_written->sent.size()
                || length != m_written->lengthBefore + m_written->sent.size())
                m_written->followed = false; // the field changed in between: the user edits too
            m_written->sent += sent;
            ax.setSelectedTextRange(focusedElement, AXTextRange{caret, 0});
            printLine(QString("📍 ✅ Background insert via kAXValue + tracked cursor SUCCESS (cursor=%1)").arg(caret));
            return Insert::written;
        }
        printLine(QString("📍 Background insert kAXValue failed (error: %1)").arg(error));
        if (error == AXError::timedOut)
            return Insert::failed; // read back without the text: the paste takes it
    }

    int error = ax.setSelectedText(focusedElement, text);
    if (error == AXError::timedOut) {
        const auto now = rereadAfterTimeout(ax, focusedElement);
        if (!now) {
            printLine("📍 ⚠️ Background insert via kAXSelectedText timed out and the field cannot be read; not written again");
            return Insert::unseen;
        }
        if (value && *now != *value && now->contains(sent)) {
            printLine("📍 Background insert via kAXSelectedText timed out but landed");
            if (m_written)
                m_written->followed = false;
            followCaretAfterSelectedTextWrite(sent);
            return Insert::written;
        }
    }
    if (error == AXError::success || error == AXError::selectionKept) {
        if (error == AXError::selectionKept)
            printLine("📍 ⚠️ The text went in but the selection it was to replace stayed in " + appName);
        printLine("📍 ✅ Background insert via kAXSelectedText SUCCESS");
        // At the application's own caret: where it went is not known here.
        if (m_written)
            m_written->followed = false;
        followCaretAfterSelectedTextWrite(sent);
        return Insert::written;
    }
    printLine(QString("📍 Background insert failed (role: %1, selectedTextError: %2)").arg(elementRole).arg(error));
    return Insert::failed;
}

// The application put the text at its own caret: the next batch follows it there, not at the
// caret tracked before, which would put it in front of this one.
void CursorContext::followCaretAfterSelectedTextWrite(const QString &sent)
{
    if (const auto range = getSelectedTextRangeUTF16(focusedElement))
        cursorIndexUTF16 = range->location + range->length;
    else if (cursorIndexUTF16)
        *cursorIndexUTF16 += int(sent.size());
}

CursorContext::Insert CursorContext::checkLastWrite()
{
    if (m_keptLess)
        return Insert::keptLess;
    if (!m_lastWrite || !focusedElement)
        return Insert::written;
    const auto value = m_accessibility->value(focusedElement);
    if (value && (lastWriteCutShort(*value) || writtenOutOfOrder(*value)))
        return Insert::keptLess;
    m_lastWrite.reset();
    return Insert::written;
}

bool CursorContext::writtenOutOfOrder(const QString &value)
{
    if (!m_written || !m_written->followed || m_written->sent.isEmpty())
        return false;
    const Written &w = *m_written;
    const QString here = value.mid(std::min<qsizetype>(w.at, value.size()));
    if (ReportedText::comparable(here).startsWith(ReportedText::comparable(w.sent)))
        return false;
    // The field also changed in other ways (the user typed, or it reports the text another
    // way): the text written only has to be there whole.
    if (value.size() != w.lengthBefore + w.sent.size() && ReportedText::holds(value, w.sent))
        return false;
    const QString from = ReportedText::comparable(here);
    const QString sent = ReportedText::comparable(w.sent);
    qsizetype kept = 0;
    while (kept < from.size() && kept < sent.size() && from.at(kept) == sent.at(kept))
        ++kept;
    const QString keptText = w.sent.left(ReportedText::originalLength(w.sent, kept));
    printLine(QString("📍 ⚠️ The field does not hold the %1 characters written in the order written "
                      "(%2 in order); nothing more is typed into it")
            .arg(GraphemeText::count(w.sent))
            .arg(GraphemeText::count(keptText)));
    keptOnly(w.sent, keptText, w.at, int(ReportedText::originalLength(here, kept)));
    return true;
}

void CursorContext::keptOnly(const QString &text, const QString &kept, int at, int keptUnits)
{
    m_keptLess = true;
    m_lostCharacters = GraphemeText::count(text) - GraphemeText::count(kept);
    cursorIndexUTF16 = at + keptUnits;
}

bool CursorContext::lastWriteCutShort(const QString &value)
{
    if (!m_lastWrite)
        return false;
    const Write w = *std::exchange(m_lastWrite, std::nullopt);
    // Nothing else changed the field: the text has to be where it was written. An application
    // that counts its offsets another way than it was asked in puts it elsewhere.
    if (value.size() == w.lengthBefore + w.sent.size()
        && ReportedText::comparable(value.mid(w.at, w.sent.size())) != ReportedText::comparable(w.sent)) {
        printLine(QString("📍 ⚠️ The %1 characters last written landed elsewhere than at %2")
                .arg(GraphemeText::count(w.sent))
                .arg(w.at));
        // What is still in order counts as kept, when all that was written is followed.
        if (!writtenOutOfOrder(value))
            keptOnly(w.text, QString(), w.at, 0);
        return true;
    }
    // A field as long as the write made it (or longer: the user typed too) holds all of it.
    if (value.size() >= w.lengthBefore + w.sent.size())
        return false;
    // Compared as the application reports text: it may leave out characters that were sent (a
    // line ending written another way, a format character) while holding all of the text.
    const QString tail = value.mid(std::min<qsizetype>(w.at, value.size()));
    const QString from = ReportedText::comparable(tail);
    const QString sent = ReportedText::comparable(w.sent);
    qsizetype kept = 0;
    while (kept < from.size() && kept < sent.size() && from.at(kept) == sent.at(kept))
        ++kept;
    // All of it is there; the field cut what followed it.
    if (kept == sent.size() || ReportedText::holds(tail, w.sent))
        return false;
    const QString keptText = w.sent.left(ReportedText::originalLength(w.sent, kept));
    keptOnly(w.text, keptText, w.at, int(ReportedText::originalLength(tail, kept)));
    printLine(QString("📍 ⚠️ The field kept %1 of the %2 characters last written; nothing more is typed into it")
            .arg(GraphemeText::count(keptText))
            .arg(GraphemeText::count(w.sent)));
    return true;
}

bool CursorContext::raiseCapturedWindow()
{
    if (capturedWindow)
        return m_accessibility->raise(capturedWindow) == AXError::success;
    if (!windowTitle.isEmpty())
        return raiseWindowByTitle();
    return false;
}

bool CursorContext::raiseWindowByTitle()
{
    Accessibility &ax = *m_accessibility;
    const QList<AXElement> windows = ax.windows(appElement);
    if (windows.isEmpty())
        return false;
    for (const AXElement &w : windows) {
        const auto title = ax.title(w);
        if (!title)
            continue;
        const bool matches = *title == windowTitle
            || (!title->isEmpty() && (title->contains(windowTitle) || windowTitle.contains(*title)));
        if (matches && ax.raise(w) == AXError::success)
            return true;
    }
    return ax.raise(windows.first()) == AXError::success;
}
