#include "voice/StreamChunkCleaner.h"

#include "core/GraphemeText.h"
#include "voice/MarkerSet.h"

#include <algorithm>

const QStringList &StreamChunkCleaner::endOfTurnTokens()
{
    // Order matters: "||eot_id|" goes before "||eot_id||" is tried.
    static const QStringList tokens{
        QStringLiteral("<|eot_id|>"), QStringLiteral("<|end_of_text|>"), QStringLiteral("<|end|>"),
        QStringLiteral("||eot_id|"),  QStringLiteral("||ot_id|"),        QStringLiteral("||eot_id||"),
        QStringLiteral("||ot_id||"),  QStringLiteral("|eot_id|"),        QStringLiteral("|ot_id|"),
    };
    return tokens;
}

const QList<QChar> &StreamChunkCleaner::invisibleCharacterSet()
{
    static const QList<QChar> set{QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)};
    return set;
}

QString StreamChunkCleaner::removeEndOfTurnTokens(QString chunk)
{
    // Every token holds a '|': one scan spares a long answer a pass per token.
    if (!chunk.contains(u'|'))
        return chunk;
    for (const QString &token : endOfTurnTokens())
        chunk.remove(token, Qt::CaseSensitive);
    return chunk;
}

QString StreamChunkCleaner::removeInvisibleCharacters(const QString &chunk)
{
    const QList<QChar> &set = invisibleCharacterSet();
    // One scan for all of them, on the stream's serial queue (never the main thread) like the rest
    // of the cleaning; nothing waits. All of them lie above U+2000, so most units are ruled out by
    // one comparison.
    const bool any = std::any_of(
        chunk.cbegin(), chunk.cend(), [&set](QChar c) { return c.unicode() >= 0x2000 && set.contains(c); });
    if (!any)
        return chunk;
    QString out;
    out.reserve(chunk.size());
    for (const QString &cluster : GraphemeText::clusters(chunk)) {
        if (cluster.size() == 1 && set.contains(cluster.at(0)))
            continue;
        out += cluster;
    }
    return out;
}

StreamChunkCleaner::Cleaned StreamChunkCleaner::cutAtSuppressionMarker(const QString &chunk)
{
    // The first marker in table order decides, wherever the others may occur.
    static const MarkerSet markers({
        {QStringLiteral("\n---")},
        {QStringLiteral("\n--\n")},
        {QStringLiteral("---\n")},
        {QStringLiteral("this email follows"), Qt::CaseInsensitive},
        {QStringLiteral("sent from my "), Qt::CaseInsensitive},
    });
    if (const auto found = markers.firstIn(chunk))
        return Cleaned{chunk.left(found->at), true};
    return Cleaned{chunk, false};
}

QString StreamChunkCleaner::removeControlCharacters(QString chunk)
{
    chunk.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; });
    return chunk;
}

StreamChunkCleaner::Cleaned StreamChunkCleaner::clean(const QString &chunk)
{
    return cutAtSuppressionMarker(removeInvisibleCharacters(removeEndOfTurnTokens(removeControlCharacters(chunk))));
}
