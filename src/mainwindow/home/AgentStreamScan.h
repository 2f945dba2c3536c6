#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

// What Home reads from a complete "/process/stream" reply: every line that begins with exactly
// "data: " and whose rest is a JSON object counts; other lines and events are skipped.
struct AgentStreamScan {
    // The "chunk" texts in order.
    QStringList chunks;
    // The last "news_items" that was a list of objects.
    std::optional<QJsonArray> newsItems;
    // The last "audio" text that decoded as strict base64.
    std::optional<QByteArray> audio;

    // Nothing for an empty body or one that is not UTF-8.
    static std::optional<AgentStreamScan> scan(const QByteArray &body);
    // Standard alphabet with padding, nothing else (no line breaks, no blanks).
    static std::optional<QByteArray> decodeBase64(const QString &text);
    // Every element an object.
    static bool isListOfObjects(const QJsonValue &value);
};
