#include "voice/GrowingText.h"

#include "core/GraphemeText.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {
constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;

// Fresh memory costs a page fault per 4 KiB page on first touch, which for a text of megabytes
// takes longer than the copy itself; where transparent huge pages are given on request, one
// fault covers 2 MiB.
void adviseHugePages(void *data, std::size_t bytes)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t to = (begin + bytes) & ~(hugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}
} // namespace

void GrowingText::append(const QString &piece, std::optional<int> pieceCharacters)
{
    if (piece.isEmpty())
        return;
    // Only the seam between the last piece and this one can join two clusters.
    m_characters = GraphemeText::countJoined(
        tail(GraphemeText::seamReach), m_characters, piece, pieceCharacters.value_or(GraphemeText::count(piece)));
    m_pieces.append(piece);
    m_size += piece.size();
}

void GrowingText::clear()
{
    m_pieces.clear();
    m_size = 0;
    m_characters = 0;
}

QString GrowingText::tail(qsizetype n) const
{
    if (n <= 0 || m_pieces.isEmpty())
        return {};
    if (m_pieces.constLast().size() >= n)
        return m_pieces.constLast().right(n);
    // The tail spans several short pieces: gather them from the end.
    qsizetype first = m_pieces.size();
    qsizetype gathered = 0;
    while (first > 0 && gathered < n)
        gathered += m_pieces.at(--first).size();
    QString joined;
    joined.reserve(gathered);
    for (qsizetype i = first; i < m_pieces.size(); ++i)
        joined += m_pieces.at(i);
    return joined.right(n);
}

QString GrowingText::text() const
{
    if (m_pieces.size() == 1)
        return m_pieces.constFirst();
    if (m_size * qsizetype(sizeof(QChar)) < qsizetype(4 * hugePage))
        return m_pieces.join(QString());
    QString whole(m_size, Qt::Uninitialized);
    adviseHugePages(whole.data(), std::size_t(m_size) * sizeof(QChar));
    QChar *out = whole.data();
    for (const QString &piece : m_pieces) {
        std::memcpy(out, piece.constData(), std::size_t(piece.size()) * sizeof(QChar));
        out += piece.size();
    }
    return whole;
}
