#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// "Characters" as the user sees them: grapheme clusters, so an emoji sequence or a letter with
// combining marks counts once and is never cut in half.
class GraphemeText {
public:
    static QStringList clusters(const QString &text);
    static int count(const QString &text);
    static int count(QStringView text);
    // The clusters of before + piece, from the counts of the two parts: only before's last
    // cluster can join the piece's first, so a long text is never counted again.
    // Only the last seamReach code units of before are looked at.
    static int countJoined(QStringView before, int beforeCount, QStringView piece, int pieceCount);
    static constexpr qsizetype seamReach = 64;
    // The first n clusters.
    static QString prefix(const QString &text, int n);
    // The text on one line (runs of white space as one space) of at most maxClusters clusters; a
    // longer one is cut and ends with "…".
    static QString oneLine(const QString &text, int maxClusters);
};
