#include "voice/GraphemeText.h"

#include <QTextBoundaryFinder>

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
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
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
