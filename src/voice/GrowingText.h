#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A text that grows by pieces, such as a streamed answer: appending never copies what came
// before (a growing string of megabytes is copied again at every enlargement), and the whole is
// joined only when asked for. Keeps count of its characters (grapheme clusters) as it grows.
// Not thread-safe: its owner guards it.
class GrowingText {
public:
    // pieceCharacters: the piece's own count when the caller has it already.
    void append(const QString &piece, std::optional<int> pieceCharacters = std::nullopt);
    void clear();

    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    int characters() const { return m_characters; }
    // The last n code units at most, without joining the whole.
    QString tail(qsizetype n) const;
    // The whole text, joined at each call: ask once, when the text is complete.
    QString text() const;

private:
    QStringList m_pieces;
    qsizetype m_size = 0;
    int m_characters = 0;
};
