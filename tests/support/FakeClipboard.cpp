#include "support/FakeClipboard.h"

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

void FakeClipboard::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("clear");
    m_contents.clear();
}

void FakeClipboard::setText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setText " + text);
    if (ignoreWrites > 0) {
        --ignoreWrites;
        return;
    }
    m_contents = {{QStringLiteral("text/plain"), text.toUtf8()}};
}

void FakeClipboard::setSelectionUtf8Text(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setSelection " + QString::fromUtf8(utf8));
    m_selection = {{QStringLiteral("text/plain"), utf8}};
}

std::optional<QString> FakeClipboard::selectionText() const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_selection.constFind(QStringLiteral("text/plain"));
    if (it == m_selection.cend())
        return std::nullopt;
    return QString::fromUtf8(*it);
}

std::optional<Clipboard::Contents> FakeClipboard::selectionContents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("selectionContents");
    return m_selection;
}

bool FakeClipboard::holdsOwnSelectionUtf8(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_selection.constFind(QStringLiteral("text/plain"));
    return it != m_selection.cend() && *it == utf8;
}

void FakeClipboard::setSelectionContents(const Contents &contents)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setSelectionContents");
    m_selection = contents;
}

void FakeClipboard::setUtf8Text(const QByteArray &utf8)
{
    // Logged as a text write: callers see one kind of write whatever form it took.
    setText(QString::fromUtf8(utf8));
}

std::optional<QByteArray> FakeClipboard::utf8Text()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("text");
    if (!m_contents.contains(QStringLiteral("text/plain")))
        return std::nullopt;
    return m_contents.value(QStringLiteral("text/plain"));
}

bool FakeClipboard::holdsOwnUtf8(const QByteArray &utf8)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("holdsOwnUtf8");
    const auto it = m_contents.constFind(QStringLiteral("text/plain"));
    return it != m_contents.cend() && *it == utf8;
}

std::optional<QString> FakeClipboard::text()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("text");
    if (!m_contents.contains(QStringLiteral("text/plain")))
        return std::nullopt;
    return QString::fromUtf8(m_contents.value(QStringLiteral("text/plain")));
}

std::optional<Clipboard::Contents> FakeClipboard::ownContents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("ownContents");
    if (!ownedHere)
        return std::nullopt;
    return m_contents;
}

std::optional<Clipboard::Contents> FakeClipboard::contents()
{
    std::lock_guard lock(m_mutex);
    m_calls.append("contents");
    return m_contents;
}

void FakeClipboard::setContents(const Contents &contents)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("setContents");
    m_contents = contents;
}

void FakeClipboard::userCopies(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_calls.append("userCopies " + text);
    m_contents = {{QStringLiteral("text/plain"), text.toUtf8()}};
    ownedHere = false;
    ++m_foreignChanges;
}

quint64 FakeClipboard::foreignChanges()
{
    std::lock_guard lock(m_mutex);
    return m_foreignChanges;
}
