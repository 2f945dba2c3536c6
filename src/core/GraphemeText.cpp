#include "core/GraphemeText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

QStringList GraphemeText::clusters(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

int GraphemeText::count(const QString &text)
{
    return count(QStringView(text));
}

int GraphemeText::count(QStringView text)
{
    // Below U+0300 there is no combining or joining character: every code unit is a cluster of
    // its own, except a line feed after a carriage return. The highest unit is found a block at a
    // time, in a loop the compiler can vectorise.
    const char16_t *units = text.utf16();
    bool simple = true;
    constexpr qsizetype block = 4096;
    for (qsizetype from = 0; simple && from < text.size(); from += block) {
        const qsizetype to = std::min(text.size(), from + block);
        char16_t highest = 0;
        for (qsizetype i = from; i < to; ++i)
            highest = std::max(highest, units[i]);
        simple = highest < 0x300;
    }
    if (simple) {
        qsizetype pairs = 0;
        for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', at + 1))
            pairs += (at + 1 < text.size() && units[at + 1] == u'\n') ? 1 : 0;
        return int(text.size() - pairs);
    }
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

int GraphemeText::countJoined(QStringView before, int beforeCount, QStringView piece, int pieceCount)
{
    if (before.isEmpty())
        return pieceCount;
    if (piece.isEmpty())
        return beforeCount;
    // The last cluster of before, found in a short tail (segmentation settles within a few units).
    const QStringView tail = before.right(seamReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
    finder.toEnd();
    const qsizetype lastStart = std::max<qsizetype>(0, finder.toPreviousBoundary());
    const QStringView head = piece.left(seamReach);
    const QString seam = tail.mid(lastStart).toString() + head.toString();
    // 1 when the last cluster stays apart from the piece, 0 when they join.
    const int apart = count(seam) - count(head);
    return beforeCount - 1 + pieceCount + apart;
}

QString GraphemeText::prefix(const QString &text, int n)
{
    if (n <= 0)
        return {};
    // A cluster holds at least one code unit: a text no longer than n is its own prefix.
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == n)
            return text.left(finder.position());
    }
    return text;
}

QString GraphemeText::oneLine(const QString &text, int maxClusters)
{
    const QString line = text.simplified();
    if (maxClusters <= 0)
        return {};
    if (line.size() <= maxClusters || count(line) <= maxClusters)
        return line;
    return prefix(line, maxClusters - 1) + QChar(0x2026);
}
