#include "voice/GraphemeText.h"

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
    // its own, except a line feed after a carriage return.
    qsizetype pairs = 0;
    bool simple = true;
    const QChar *data = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = data[i].unicode();
        if (u >= 0x300) {
            simple = false;
            break;
        }
        pairs += (u == u'\n' && i > 0 && data[i - 1] == u'\r') ? 1 : 0;
    }
    if (simple)
        return int(text.size() - pairs);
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
