#pragma once

#include <QString>
#include <QStringList>

// Cleans one streamed text chunk of the agent: end-of-turn tokens and invisible characters go,
// and the reply is cut where a signature or separator begins.
class StreamChunkCleaner {
public:
    struct Cleaned {
        QString text;
        bool suppress = false; // a marker was found: this and every later chunk end the reply
    };

    static const QStringList &endOfTurnTokens();
    static const QList<QChar> &invisibleCharacterSet();

    static QString removeEndOfTurnTokens(QString chunk);
    // Whole clusters only: a joiner inside an emoji sequence belongs to it and stays.
    static QString removeInvisibleCharacters(const QString &chunk);
    // Drops U+0000 and the other C0 controls except tab and line feed.
    static QString removeControlCharacters(QString chunk);
    static Cleaned cutAtSuppressionMarker(const QString &chunk);
    static Cleaned clean(const QString &chunk);
};
