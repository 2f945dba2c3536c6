#include "support/FakeClipboard.h"
#include "core/Scheduler.h"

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

std::optional<QByteArray> FakeClipboard::plainText(const Contents &contents)
{
    const auto it = contents.constFind(plain);
    if (it == contents.cend())
        return std::nullopt;
    return *it;
}

Clipboard::Contents FakeClipboard::served(const Side &s)
{
    if (s.offered && !s.offered() && s.contents.contains(plain))
        return {{plain, QByteArray()}};
    return s.contents;
}

const Clipboard::Contents &FakeClipboard::believed(const Side &s)
{
    return s.believed ? *s.believed : s.contents;
}

bool FakeClipboard::write(Selection which, const Contents &contents, std::function<bool()> offered)
{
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
    s.readers.clear();
    s.lastReadAt.reset();
    // A copy made before this write that the program has not heard of yet is older than what it
    // now owns: it is never told of it.
    s.believed.reset();
    return true;
}

void FakeClipboard::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("clear");
    Side &s = m_clipboard;
    s.contents.clear();
    s.offered = {};
    s.foreign = false;
    s.lastOwn = ++m_order;
    s.readers.clear();
    s.lastReadAt.reset();
    s.believed.reset();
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

void FakeClipboard::offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered)
{
    std::lock_guard lock(m_mutex);
    m_calls.append((where == Selection::primary ? "setSelection " : "setText ") + QString::fromUtf8(utf8));
    write(where, {{plain, utf8}}, std::move(offered));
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
    if (!m_selection.ownedHere || (m_selection.foreign && !m_selection.believed))
        return std::nullopt;
    return believed(m_selection);
}

bool FakeClipboard::holdsOwnSelectionUtf8(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    if (m_selection.foreign && !m_selection.believed)
        return false;
    return plainText(believed(m_selection)) == utf8;
}

void FakeClipboard::setSelectionContents(const Contents &contents)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setSelectionContents");
    write(Selection::primary, contents);
}

std::optional<QByteArray> FakeClipboard::utf8Text()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("text");
    return plainText(served(m_clipboard));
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
    return s.lastForeign > s.lastOwn;
}

bool FakeClipboard::readBy(Selection which, quint64 window)
{
    std::lock_guard lock(m_mutex);
    const Side &s = side(which);
    return window == 0 ? !s.readers.isEmpty() : s.readers.contains(window);
}

std::optional<double> FakeClipboard::lastReadAt(Selection which)
{
    std::lock_guard lock(m_mutex);
    return side(which).lastReadAt;
}

void FakeClipboard::userCopies(const QString &text, Selection where)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("userCopies " + text);
    Side &s = side(where);
    if (!s.believed && !s.foreign)
        s.believed = s.contents;
    s.contents = {{plain, text.toUtf8()}};
    s.offered = {};
    s.foreign = true;
    s.lastForeign = ++m_order;
    s.readers.clear();
    s.lastReadAt.reset();
}

void FakeClipboard::deliverChanges()
{
    std::lock_guard lock(m_mutex);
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
    if (!s.foreign) {
        s.readers.append(window);
        s.lastReadAt = Scheduler::shared().uptime();
    }
    const auto text = plainText(served(s));
    return text ? std::optional<QString>(QString::fromUtf8(*text)) : std::nullopt;
}
