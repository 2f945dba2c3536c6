#include "voice/GrowingText.h"

#include "voice/GraphemeText.h"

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
    return m_pieces.join(QString());
}
