/*
 * Turns backend JSON into optionals, so that a caller can tell a missing or mistyped value from an
 * empty one, and cuts or pads text by grapheme count.
 */
#include "diagnostics/TerminalReplyFields.h"

#include "core/GraphemeText.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdio>

std::optional<QString> TerminalReplyFields::text(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QString TerminalReplyFields::textOr(const QJsonObject &object, const char *key, const char *fallbackKey,
                                    const QString &fallback)
{
    // An empty string under key counts as found, so the fallbacks are not tried.
    if (auto t = text(object, key))
        return *t;
    if (fallbackKey)
        if (auto t = text(object, fallbackKey))
            return *t;
    return fallback;
}

std::optional<QList<QJsonObject>> TerminalReplyFields::objectArray(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue &item : v.toArray()) {
        // One element of another type rejects the whole array, while an empty array gives an empty
        // list.
        if (!item.isObject())
            return std::nullopt;
        out << item.toObject();
    }
    return out;
}

QString TerminalReplyFields::numbered(qint64 number)
{
    // 7 gives "#07 " and 123 gives "#123 "; the longest 64-bit number takes 23 bytes with its sign
    // and the final zero.
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%02lld ", static_cast<long long>(number));
    return QString::fromLatin1(buf);
}

QString TerminalReplyFields::cut(const QString &text, int n)
{
    return GraphemeText::count(text) > n ? GraphemeText::prefix(text, n) + QStringLiteral("...") : text;
}

QString TerminalReplyFields::fitted(const QString &text, int n)
{
    return GraphemeText::prefix(text, n) + QString(std::max(0, n - GraphemeText::count(text)), u' ');
}

QString TerminalReplyFields::boxClosing()
{
    return QStringLiteral("└") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n");
}
