/*
 * Simulates the clipboard and the PRIMARY selection as two Side records. This program's writes go
 * through write() and other programs' through foreignWrite(); both take the next number from
 * m_order, so questions about who wrote last are plain comparisons, and both queue the change for
 * runManager(). served() gives what a paste gets now, believed() what this program thinks it holds
 * until deliverChanges() runs. Public methods take the lock and private helpers expect it held;
 * the mutex is not recursive, so a public method must let go of it before calling another that
 * locks.
 */
#include "support/FakeClipboard.h"
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {
const QString plain = QStringLiteral("text/plain");
}

FakeClipboard::FakeClipboard()
{
    Clipboard::setShared(this);
}

FakeClipboard::~FakeClipboard()
{
    Clipboard::setShared(nullptr);
}

QStringList FakeClipboard::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Nullopt means no text format at all; a text that is present but empty comes back as an empty
// array.
std::optional<QByteArray> FakeClipboard::plainText(const Contents &contents)
{
    const auto it = contents.constFind(plain);
    if (it == contents.cend())
        return std::nullopt;
    return *it;
}

Clipboard::Contents FakeClipboard::served(const Side &s)
{
    // A refused offer is served as empty text, and the other formats, the transient hint included,
    // are dropped with it. The callers hold the lock here, so offered() must not call back into
    // this clipboard or it would deadlock.
    if (s.offered && !s.offered() && s.contents.contains(plain))
        return {{plain, QByteArray()}};
    return s.contents;
}

const Clipboard::Contents &FakeClipboard::believed(const Side &s)
{
    // Skips offered(): what this program thinks it holds does not depend on whether a paste would
    // be served.
    return s.believed ? *s.believed : s.contents;
}

bool FakeClipboard::write(Selection which, const Contents &contents, std::function<bool()> offered)
{
    // Only clipboard writes can vanish. The contents, the order and the manager's queue stay as
    // they were, though the caller has already recorded the call.
    if (which == Selection::clipboard && ignoreWrites > 0) {
        --ignoreWrites;
        return false;
    }
    Side &s = side(which);
    s.contents = contents;
    s.offered = std::move(offered);
    s.foreign = false;
    s.ownedHere = true;
    s.lastOwn = ++m_order;
    // Reads are counted per write, so readBy() cannot be satisfied by a paste of an earlier text.
    s.readers.clear();
    s.managerOwns = false;
    // A copy made before this write that the program has not heard of yet is older than what it
    // now owns: it is never told of it.
    s.believed.reset();
    changed(which);
    return true;
}

void FakeClipboard::changed(Selection which)
{
    // With no manager set the change is dropped, so one set later does not learn of earlier
    // copies.
    if (m_manager)
        m_changes.append(which);
}

void FakeClipboard::foreignWrite(Selection which, const QByteArray &text, bool byManager)
{
    Side &s = side(which);
    // Only the first foreign copy after an own write takes the snapshot. If this program holds "a"
    // and others copy "b" then "c", it still believes "a"; a snapshot at "c" would make it believe
    // "b". Must run before contents is replaced.
    if (!s.believed && !s.foreign)
        s.believed = s.contents;
    s.contents = {{plain, text}};
    s.offered = {};
    s.foreign = true;
    s.managerOwns = byManager;
    s.lastForeign = ++m_order;
    s.readers.clear();
    changed(which);
}

void FakeClipboard::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("clear");
    // As the display does: whoever owned it, the copy there is gone.
    Side &s = m_clipboard;
    s.contents.clear();
    s.offered = {};
    s.foreign = false;
    s.managerOwns = false;
    // Counts as an own write in the order, so takenSinceOwnWrite() turns false even if another
    // program's copy was the one removed.
    s.lastOwn = ++m_order;
    s.readers.clear();
    s.believed.reset();
    changed(Selection::clipboard);
}

void FakeClipboard::setText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setText " + text);
    write(Selection::clipboard, {{plain, text.toUtf8()}});
}

void FakeClipboard::setUtf8Text(const QByteArray &utf8)
{
    // Logged as a text write: callers see one kind of write whatever form it took.
    setText(QString::fromUtf8(utf8));
}

void FakeClipboard::setSelectionUtf8Text(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setSelection " + QString::fromUtf8(utf8));
    write(Selection::primary, {{plain, utf8}});
}

void FakeClipboard::offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Use use)
{
    std::lock_guard lock(m_mutex);
    // Recorded under the same words as setText() and setSelectionUtf8Text(), so the log alone does
    // not tell an offer from a plain write.
    m_calls.append((where == Selection::primary ? "setSelection " : "setText ") + QString::fromUtf8(utf8));
    Contents contents{{plain, utf8}};
    if (use == Use::pasteOnly)
        contents.insert(QString::fromLatin1(transientHintFormat), QByteArray(transientHintValue));
    write(where, contents, std::move(offered));
}

void FakeClipboard::reviseUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Moment since)
{
    {
        std::lock_guard lock(m_mutex);
        m_revisions.append({where, since});
    }
    offerUtf8Text(utf8, where, std::move(offered), Use::pasteOnly);
}

QList<std::pair<Clipboard::Selection, Clipboard::Moment>> FakeClipboard::revisions() const
{
    std::lock_guard lock(m_mutex);
    return m_revisions;
}

bool FakeClipboard::markedTransient(Selection which) const
{
    std::lock_guard lock(m_mutex);
    const Side &s = which == Selection::primary ? m_selection : m_clipboard;
    return s.contents.value(QString::fromLatin1(transientHintFormat)) == transientHintValue;
}

std::optional<QString> FakeClipboard::selectionText() const
{
    std::lock_guard lock(m_mutex);
    const auto text = plainText(served(m_selection));
    return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
}

std::optional<Clipboard::Contents> FakeClipboard::selectionContents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("selectionContents");
    return served(m_selection);
}

std::optional<Clipboard::Contents> FakeClipboard::ownSelectionContents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("ownSelectionContents");
    // Foreign with no believed copy means the change has been delivered, so nothing here is this
    // program's any more. Foreign with a believed copy still answers the old contents.
    if (!m_selection.ownedHere || (m_selection.foreign && !m_selection.believed))
        return std::nullopt;
    return believed(m_selection);
}

bool FakeClipboard::holdsOwnSelectionUtf8(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    if (m_selection.foreign && !m_selection.believed)
        return false;
    // A selection without text gives nullopt, which differs from every array, even an empty one.
    return plainText(believed(m_selection)) == utf8;
}

void FakeClipboard::setSelectionContents(const Contents &contents)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setSelectionContents");
    write(Selection::primary, contents);
}

namespace {
// The toolkit's clipboard answers on the main thread only: anywhere else it gets nothing.
bool offMain()
{
    // Without an application object there is no main thread to compare with, so reads are answered
    // on whichever thread asks.
    return QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
}
} // namespace

std::optional<QByteArray> FakeClipboard::utf8Text()
{
    std::lock_guard lock(m_mutex);
    // Recorded as text() is, so the log does not tell which of the two reads was used.
    m_calls.append("text");
    if (offMain()) {
        ++m_offMainReads;
        return std::nullopt;
    }
    return plainText(served(m_clipboard));
}

int FakeClipboard::offMainReads() const
{
    std::lock_guard lock(m_mutex);
    return m_offMainReads;
}

bool FakeClipboard::holdsOwnUtf8(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("holdsOwnUtf8");
    if (m_clipboard.foreign && !m_clipboard.believed)
        return false;
    return plainText(believed(m_clipboard)) == utf8;
}

std::optional<QString> FakeClipboard::text()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("text");
    if (offMain()) {
        ++m_offMainReads;
        return std::nullopt;
    }
    const auto text = plainText(served(m_clipboard));
    return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
}

std::optional<Clipboard::Contents> FakeClipboard::ownContents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("ownContents");
    if (!ownedHere)
        return std::nullopt;
    return believed(m_clipboard);
}

std::optional<Clipboard::Contents> FakeClipboard::contents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("contents");
    return served(m_clipboard);
}

void FakeClipboard::setContents(const Contents &contents)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setContents");
    write(Selection::clipboard, contents);
}

Clipboard::Moment FakeClipboard::moment()
{
    std::lock_guard lock(m_mutex);
    // The number of the latest change, whoever made it. If it is 4, the next foreign copy gets 5
    // and takenSince(4) turns true; an own write moves the counter but not lastForeign.
    return m_order;
}

bool FakeClipboard::takenSince(Moment since, Selection which)
{
    std::lock_guard lock(m_mutex);
    return side(which).lastForeign > since;
}

bool FakeClipboard::takenSinceOwnWrite(Selection which)
{
    std::lock_guard lock(m_mutex);
    const Side &s = side(which);
    // Own write 1 and foreign copy 2 give true, and a new own write 3 makes it false again. A side
    // nobody wrote compares 0 with 0, which is false.
    return s.lastForeign > s.lastOwn;
}

bool FakeClipboard::readBy(Selection which, quint64 window)
{
    return lastReadAt(which, window).has_value();
}

std::optional<double> FakeClipboard::lastReadAt(Selection which, quint64 window)
{
    std::lock_guard lock(m_mutex);
    std::optional<double> last;
    // Window 0 matches any reader, so it gives the latest read by anyone. Nullopt means no
    // matching read since the last write.
    for (const auto &[reader, at] : side(which).readers)
        if ((window == 0 || reader == window) && (!last || at > *last))
            last = at;
    return last;
}

void FakeClipboard::userCopies(const QString &text, Selection where)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("userCopies " + text);
    foreignWrite(where, text.toUtf8(), false);
}

void FakeClipboard::userHasCopyAndSelection(const QString &copy, const QString &selection)
{
    userCopies(copy);
    userCopies(selection, Selection::primary);
    deliverChanges();
}

void FakeClipboard::deliverChanges()
{
    std::lock_guard lock(m_mutex);
    // The side stays foreign; dropping the believed copy is what makes the holdsOwn questions
    // answer false from here on.
    for (Side *s : {&m_clipboard, &m_selection}) {
        if (!s->foreign)
            continue;
        s->believed.reset();
        s->ownedHere = false;
    }
    if (m_clipboard.foreign)
        ownedHere = false;
}

std::optional<QString> FakeClipboard::readAs(quint64 window, Selection which)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("readAs");
    Side &s = side(which);
    // Only reads of this program's own contents are noted; a paste of another program's copy says
    // nothing about ours.
    if (!s.foreign) {
        const double now = Scheduler::shared().uptime();
        // One entry for each window, with its time moved forward on a repeated read.
        const auto known = std::find_if(s.readers.begin(), s.readers.end(), [window](const auto &r) { return r.first == window; });
        if (known != s.readers.end())
            known->second = now;
        else
            s.readers.append({window, now});
    }
    const auto text = plainText(served(s));
    return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
}

void FakeClipboard::setManager(const Manager &manager)
{
    std::lock_guard lock(m_mutex);
    m_manager = manager;
    m_changes.clear();
    // A negative time makes the first round of a polling manager read at once.
    m_lastPoll = -1;
}

void FakeClipboard::managerPutsBack(const QByteArray &text, Selection where)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("managerPutsBack " + QString::fromUtf8(text));
    foreignWrite(where, text, true);
}

QList<QByteArray> FakeClipboard::managerHistory() const
{
    std::lock_guard lock(m_mutex);
    return m_manager ? m_manager->history : QList<QByteArray>{};
}

void FakeClipboard::runManager()
{
    std::unique_lock lock(m_mutex);
    if (!m_manager)
        return;
    Manager &manager = *m_manager;
    const auto other = [](Selection which) { return which == Selection::primary ? Selection::clipboard : Selection::primary; };
    // Each change is looked at as it stands now; what the manager does itself is seen in the next round.
    const QList<Selection> changes = std::exchange(m_changes, {});
    for (const Selection which : changes) {
        Side &s = side(which);
        const QByteArray text = plainText(served(s)).value_or(QByteArray());
        const bool transient = s.contents.value(QString::fromLatin1(transientHintFormat)) == transientHintValue;
        // The manager's own copy is passed over, which stops a synchronised text from bouncing
        // between the two sides round after round.
        if (s.managerOwns)
            continue;
        // Empty covers a cleared side, contents without text and a refused offer alike. Only the
        // clipboard is refilled, from the newest history item.
        if (text.isEmpty()) {
            if (which == Selection::clipboard && manager.refillsEmptied && !manager.history.isEmpty())
                foreignWrite(which, manager.history.last(), true);
            continue;
        }
        if (transient && manager.honoursHint)
            continue;
        // A text copied again moves to the end instead of appearing twice: history a, b and a copy
        // of a give b, a.
        manager.history.removeAll(text);
        manager.history.append(text);
        // Compared first so that a side already holding the text is not written again. Taking over
        // is tried only when no synchronising write was made.
        if (manager.syncs && plainText(served(side(other(which)))).value_or(QByteArray()) != text)
            foreignWrite(other(which), text, true);
        else if (manager.takesOver && which == Selection::clipboard)
            foreignWrite(which, text, true);
    }
    // At least half a second must pass between polls: after one at 10.0, a round at 10.3 skips and
    // one at 10.5 reads.
    if (manager.polls && (m_lastPoll < 0 || Scheduler::shared().uptime() - m_lastPoll >= 0.5)) {
        m_lastPoll = Scheduler::shared().uptime();
        // readAs() takes the lock itself, so it has to be free here. These reads are recorded in
        // calls() and, on contents this program owns, count as reads by managerWindow.
        lock.unlock();
        readAs(managerWindow, Selection::clipboard);
        readAs(managerWindow, Selection::primary);
    }
}
