/*
 * Answers accessibility calls from element records held in memory, found through a map of
 * applications by pid. An override typically takes the mutex, logs its call, casts the opaque
 * handle back to a record, then replies from that record's fields or with an error code. The mutex
 * is recursive because public helpers call one another while holding it. Hooks for reads and
 * writes run before it is taken. Pastes bypass the logged calls: they edit the focused record and
 * report to open watches, whose list has its own mutex, taken second wherever both are held.
 */
#include "support/FakeAccessibility.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

FakeAccessibility::ElementPtr FakeAccessibility::application(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    // The reference points into the map, so filling it here stores the element, and later calls
    // for the same pid return the same object.
    auto &app = m_apps[pid];
    if (!app) {
        app = std::make_shared<Element>();
        app->pid = pid;
        app->role = AXRole::application;
    }
    return app;
}

FakeAccessibility::ElementPtr FakeAccessibility::addWindow(qint64 pid, const QString &title)
{
    std::lock_guard lock(m_mutex);
    auto window = std::make_shared<Element>();
    window->pid = pid;
    window->role = AXRole::window;
    window->title = title;
    auto app = application(pid);
    // Earlier windows stay in the list while the focus moves on: after adding A and then B, the
    // list is A, B and the focused window is B.
    app->windows.append(window);
    app->focusedWindow = window;
    return window;
}

FakeAccessibility::ElementPtr FakeAccessibility::addFocusedText(
    qint64 pid, const QString &role, const QString &value, std::optional<AXTextRange> selection)
{
    std::lock_guard lock(m_mutex);
    auto element = std::make_shared<Element>();
    element->pid = pid;
    element->role = role;
    element->value = value;
    element->selection = selection;
    // The application keeps only the newest focused text; an earlier one lives on only while
    // someone else holds its pointer. The selection is stored unchecked against the length of the
    // value.
    application(pid)->focusedElement = element;
    return element;
}

QStringList FakeAccessibility::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeAccessibility::callCount(const QString &prefix) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    // Logged calls carry their arguments, hence the prefix match. Short prefixes catch more than
    // one method: "setSelectedText" also counts "setSelectedTextRange 0,3", and "focus" also
    // counts "focusedWindow".
    for (const QString &c : m_calls)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

void FakeAccessibility::clearCalls()
{
    // Only the two logs are emptied; the count of trust checks on the main thread carries on.
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_mainThreadCalls.clear();
}

FakeAccessibility::Element *FakeAccessibility::cast(const AXElement &element) const
{
    // Gives null for an empty handle as well as for an element of another type, so callers need
    // one check for both. The raw pointer owns nothing and relies on the caller's handle to keep
    // the record alive.
    return dynamic_cast<Element *>(element.get());
}

void FakeAccessibility::record(const QString &call)
{
    // Takes no lock itself: the caller must already hold the mutex. Without an application object
    // no thread counts as the main one, and only the general log grows.
    m_calls.append(call);
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        m_mainThreadCalls.append(call);
}

QStringList FakeAccessibility::mainThreadCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_mainThreadCalls;
}

bool FakeAccessibility::isTrusted()
{
    std::lock_guard lock(m_mutex);
    record("isTrusted");
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++m_mainThreadTrustChecks;
    return trusted;
}

AXElement FakeAccessibility::applicationElement(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    record(QString("applicationElement %1").arg(pid));
    return application(pid);
}

AXElement FakeAccessibility::focusedWindow(const AXElement &app, int *error)
{
    // A hook may block until another thread has used this object; with the mutex already held,
    // that would deadlock.
    if (beforeFocusRead)
        beforeFocusRead();
    std::lock_guard lock(m_mutex);
    record("focusedWindow");
    Element *a = cast(app);
    // The first cause that applies wins: lost trust hides a bad handle, which hides a scripted
    // read error, which hides a missing window. Success therefore implies that the record exists,
    // and the return below relies on that.
    int code = !trusted ? AXError::apiDisabled
        : !a ? AXError::invalidElement
        : a->readError ? a->readError
        : a->focusedWindow ? AXError::success
                           : AXError::noValue;
    if (error)
        *error = code;
    return code == AXError::success ? a->focusedWindow : nullptr;
}

AXElement FakeAccessibility::focusedElement(const AXElement &app, int *error)
{
    if (beforeFocusRead)
        beforeFocusRead();
    std::lock_guard lock(m_mutex);
    record("focusedElement");
    Element *a = cast(app);
    int code = !trusted ? AXError::apiDisabled
        : !a ? AXError::invalidElement
        : a->readError ? a->readError
        : a->focusedElement ? AXError::success
                            : AXError::noValue;
    if (error)
        *error = code;
    return code == AXError::success ? a->focusedElement : nullptr;
}

QList<AXElement> FakeAccessibility::windows(const AXElement &app, int *error)
{
    std::lock_guard lock(m_mutex);
    record("windows");
    Element *a = cast(app);
    QList<AXElement> out;
    // An application without windows is no failure: it gives an empty list with success, so
    // callers need the error code to tell the two apart.
    if (!trusted || !a || a->readError) {
        if (error)
            *error = !trusted ? AXError::apiDisabled : a ? a->readError : AXError::invalidElement;
        return out;
    }
    for (const auto &w : a->windows)
        out.append(w);
    if (error)
        *error = AXError::success;
    return out;
}

std::optional<QString> FakeAccessibility::title(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("title");
    Element *e = cast(element);
    // There is no error code here, so missing trust, a foreign handle and an element without a
    // title all look the same to the caller.
    return trusted && e ? e->title : std::nullopt;
}

std::optional<QString> FakeAccessibility::role(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("role");
    Element *e = cast(element);
    return trusted && e ? e->role : std::nullopt;
}

std::optional<QString> FakeAccessibility::value(const AXElement &element, int *error)
{
    // Runs ahead of the lock and the lookup, so a change the hook makes to the text is what this
    // very read returns.
    if (beforeValueRead)
        beforeValueRead();
    std::lock_guard lock(m_mutex);
    record("value");
    Element *e = cast(element);
    std::optional<QString> v = trusted && e && !e->hung ? e->value : std::nullopt;
    // A miss is used up only by a read that would have given text. With 2 set, two such reads give
    // nothing and the third succeeds.
    if (v && e->missedValueReads > 0) {
        --e->missedValueReads;
        v.reset();
    }
    // The limit is inclusive: with 5, a text of 5 units is returned and one of 6 is reported as
    // timed out. A read already missed above reports attributeUnsupported instead, even for a long
    // text.
    const bool tooLong = v && e->wholeTextLimit && v->size() > *e->wholeTextLimit;
    if (tooLong)
        v.reset();
    if (error)
        *error = v ? AXError::success : tooLong ? AXError::timedOut : AXError::attributeUnsupported;
    return v;
}

std::optional<AXTextEnd> FakeAccessibility::textEnd(const AXElement &element, int characters)
{
    std::lock_guard lock(m_mutex);
    record("textEnd");
    Element *e = cast(element);
    if (!trusted || !e || e->hung || !e->value)
        return std::nullopt;
    AXTextEnd end;
    end.characters = int(e->value->size());
    end.last = e->value->right(characters);
    if (e->selection) {
        // The caret is the end of the selection, clamped into the text. For "hello world" with 3
        // characters asked and the selection at 5,0, the caret is 5, from is 2, beforeCaret is
        // "llo" and last is "rld".
        const int caret = std::clamp(e->selection->location + e->selection->length, 0, end.characters);
        const int from = std::max(0, caret - characters);
        end.beforeCaret = e->value->mid(from, caret - from);
    }
    return end;
}

std::optional<QString> FakeAccessibility::selectedText(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("selectedText");
    Element *e = cast(element);
    if (!trusted || !e || !e->value || !e->selection)
        return std::nullopt;
    // An empty selection gives an empty string, not nothing; nothing means that the text or the
    // range cannot be read.
    return e->value->mid(e->selection->location, e->selection->length);
}

std::optional<AXTextRange> FakeAccessibility::selectedTextRange(const AXElement &element, int *error)
{
    std::lock_guard lock(m_mutex);
    record("selectedTextRange");
    Element *e = cast(element);
    std::optional<AXTextRange> r = trusted && e ? e->selection : std::nullopt;
    if (error)
        *error = r ? AXError::success : AXError::noValue;
    return r;
}

int FakeAccessibility::setValue(const AXElement &element, const QString &value)
{
    if (beforeWrite)
        beforeWrite();
    std::lock_guard lock(m_mutex);
    record("setValue " + value);
    Element *e = cast(element);
    if (!trusted)
        return AXError::apiDisabled;
    if (!e)
        return AXError::invalidElement;
    // Set before the early return below, so the element hangs whether or not the late write lands.
    if (e->setValueError == AXError::timedOut && e->hangsAfterTimeout)
        e->hung = true;
    // A scripted error leaves the text alone, except for a timeout with late landing: that one
    // changes the text and still returns timedOut at the end.
    if (e->setValueError && !(e->lateWritesLand && e->setValueError == AXError::timedOut))
        return e->setValueError;
    // With maxLength 5, "abcdefgh" is kept as "abcde" and the caret goes to 5. An element that had
    // no text value gains one here.
    e->value = e->maxLength ? value.left(*e->maxLength) : value;
    e->selection = AXTextRange{int(e->value->size()), 0};
    return e->setValueError;
}

int FakeAccessibility::insertText(
    const AXElement &element, const QString &currentValue, int location, const QString &text)
{
    // The flag is copied under a short lock, so the base implementation starts without it and any
    // hook it reaches does not run with the mutex held.
    bool miscounts = false;
    {
        std::lock_guard lock(m_mutex);
        if (Element *e = cast(element))
            miscounts = e->miscountsOffsets;
    }
    if (miscounts) {
        // Each high surrogate marks one character of two units. For an emoji followed by "ab" and
        // location 3, one is found and the location becomes 2, before the "a". The copy keeps the
        // loop independent of the changing location.
        const QString before = currentValue.left(location);
        for (const QChar c : before)
            if (c.isHighSurrogate())
                --location;
    }
    return Accessibility::insertText(element, currentValue, location, text);
}

int FakeAccessibility::setSelectedTextRange(const AXElement &element, AXTextRange range)
{
    std::lock_guard lock(m_mutex);
    record(QString("setSelectedTextRange %1,%2").arg(range.location).arg(range.length));
    Element *e = cast(element);
    if (!trusted)
        return AXError::apiDisabled;
    if (!e || !e->value)
        return AXError::attributeUnsupported;
    // The range is stored as given, even beyond the end of the text. Scripted write errors and a
    // hung element play no part here.
    e->selection = range;
    return AXError::success;
}

int FakeAccessibility::setSelectedText(const AXElement &element, const QString &text)
{
    if (beforeWrite)
        beforeWrite();
    std::lock_guard lock(m_mutex);
    record("setSelectedText " + text);
    Element *e = cast(element);
    if (!trusted)
        return AXError::apiDisabled;
    if (!e)
        return AXError::invalidElement;
    if (e->setSelectedTextError == AXError::timedOut && e->hangsAfterTimeout)
        e->hung = true;
    // This code is reported although the write happens. With "hello world", selection 0,5 and text
    // "X", the result is "helloX world" with the caret at 6; an ordinary write gives "X world"
    // with the caret at 1.
    const bool keepsSelection = e->setSelectedTextError == AXError::selectionKept;
    if (e->setSelectedTextError && !keepsSelection
        && !(e->lateWritesLand && e->setSelectedTextError == AXError::timedOut))
        return e->setSelectedTextError;
    if (!e->value)
        return AXError::attributeUnsupported;
    // Without a readable selection the text is appended.
    AXTextRange r = e->selection.value_or(AXTextRange{int(e->value->size()), 0});
    if (keepsSelection) // the new text goes in after the selection, which stays
        r = AXTextRange{r.location + r.length, 0};
    const QString rest = e->value->left(r.location) + e->value->mid(r.location + r.length);
    // Only the new text is cut, never what surrounds it. With maxLength 8, "abcdef", selection 2,2
    // and text "WXYZQ", the rest is 4 units, so 4 fit and the value becomes "abWXYZef". If the
    // rest already exceeds the limit, nothing is added.
    const int room = e->maxLength ? std::max(0, *e->maxLength - int(rest.size())) : int(text.size());
    const QString kept = text.left(room);
    e->value = e->value->left(r.location) + kept + e->value->mid(r.location + r.length);
    e->selection = AXTextRange{r.location + int(kept.size()), 0};
    return e->setSelectedTextError;
}

std::optional<bool> FakeAccessibility::takesText(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("takesText");
    Element *e = cast(element);
    if (!trusted || !e)
        return std::nullopt;
    // An explicit setting wins over the value in both directions; otherwise even an empty text
    // value counts as taking text.
    return e->editable.value_or(e->value.has_value());
}

bool FakeAccessibility::pasteInto(qint64 pid, const QString &text)
{
    std::lock_guard lock(m_mutex);
    // Looks the pid up without creating an application, so a paste to an unknown one changes
    // nothing. Trust is not consulted.
    const ElementPtr app = m_apps.value(pid);
    Element *e = app ? app->focusedElement.get() : nullptr;
    if (!e || !e->value || !e->editable.value_or(true))
        return false;
    AXTextRange r = e->selection.value_or(AXTextRange{int(e->value->size()), 0});
    const QString rest = e->value->left(r.location) + e->value->mid(r.location + r.length);
    const int room = e->maxLength ? std::max(0, *e->maxLength - int(rest.size())) : int(text.size());
    const QString kept = text.left(room);
    {
        // Reported before the text is stored, so watches learn of the paste even when the element
        // sends at once and its value stays as it was. They get the part that fitted, not the
        // whole clipboard text.
        std::lock_guard watchesLock(m_watches->mutex);
        for (const auto &w : std::as_const(m_watches->list))
            if (w->element == e)
                w->inserted += kept;
    }
    if (e->sendsAtOnce)
        return true;
    e->value = e->value->left(r.location) + kept + e->value->mid(r.location + r.length);
    e->selection = AXTextRange{r.location + int(kept.size()), 0};
    // Dropping text from the front shifts the caret back by as much. With keepsLast 10 and 14
    // units after the paste, 4 go: a caret at 14 moves to 10, and one at 3 stops at 0.
    if (e->keepsLast && e->value->size() > *e->keepsLast) {
        const int gone = int(e->value->size()) - *e->keepsLast;
        e->value = e->value->right(*e->keepsLast);
        e->selection = AXTextRange{std::max(0, e->selection->location - gone), 0};
    }
    return true;
}

// Handle for one open watch: destroying it removes its entry from the shared list. Entries are
// compared by pointer, so two watches on the same element close independently.
class FakeAccessibility::Watch : public InsertionWatch {
public:
    Watch(const std::shared_ptr<Watches> &watches, std::shared_ptr<Watched> watched)
        : m_watches(watches), m_watched(std::move(watched))
    {
    }
    ~Watch() override
    {
        std::lock_guard lock(m_watches->mutex);
        m_watches->list.removeOne(m_watched);
    }
    QString inserted() override
    {
        std::lock_guard lock(m_watches->mutex);
        // Text accumulates over the life of the watch: pastes of "ab" and then "c" read as "abc",
        // and reading does not clear it.
        return m_watched->inserted;
    }

private:
    std::shared_ptr<Watches> m_watches;
    std::shared_ptr<Watched> m_watched;
};

std::unique_ptr<InsertionWatch> FakeAccessibility::watchInsertions(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("watchInsertions");
    Element *e = cast(element);
    if (!trusted || !e)
        return nullptr;
    auto watched = std::make_shared<Watched>();
    // A raw pointer, used only to compare identities when a paste looks for its watches; it does
    // not keep the element alive.
    watched->element = e;
    {
        std::lock_guard watchesLock(m_watches->mutex);
        m_watches->list.append(watched);
    }
    return std::make_unique<Watch>(m_watches, watched);
}

int FakeAccessibility::openWatches() const
{
    std::lock_guard lock(m_watches->mutex);
    return int(m_watches->list.size());
}

std::optional<bool> FakeAccessibility::hasFocus(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("hasFocus");
    Element *e = cast(element);
    if (!trusted || !e || e->hung)
        return std::nullopt;
    return e->focused;
}

int FakeAccessibility::focus(const AXElement &element)
{
    std::lock_guard lock(m_mutex);
    record("focus");
    Element *e = cast(element);
    if (!trusted)
        return AXError::apiDisabled;
    if (!e)
        return AXError::invalidElement;
    if (e->refusesFocus)
        return AXError::cannotComplete;
    // Marks this element alone: no other element loses its flag, and the application's
    // focusedElement stays the same.
    e->focused = true;
    return AXError::success;
}

int FakeAccessibility::raise(const AXElement &window)
{
    std::lock_guard lock(m_mutex);
    // The cast comes before logging because the entry contains the window's title; without one the
    // entry is "raise " with nothing after it.
    Element *e = cast(window);
    record("raise " + (e && e->title ? *e->title : QString()));
    if (!trusted)
        return AXError::apiDisabled;
    if (!e)
        return AXError::invalidElement;
    if (e->raiseError)
        return e->raiseError;
    // Counts successful raises only, while the log also holds the failed ones. The application's
    // focused window is not changed.
    ++e->raiseCount;
    return AXError::success;
}
