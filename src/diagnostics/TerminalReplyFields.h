#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// How the terminal's commands read backend replies and fit their values into columns. Lengths
// count characters as the user sees them (grapheme clusters).
class TerminalReplyFields {
public:
    TerminalReplyFields() = delete;

    // The value under key when it is text; anything else counts as missing.
    static std::optional<QString> text(const QJsonObject &object, const char *key);
    // The text under key, else under fallbackKey (when given), else fallback.
    static QString textOr(const QJsonObject &object, const char *key, const char *fallbackKey,
                          const QString &fallback = {});
    // The array under key when every element is an object.
    static std::optional<QList<QJsonObject>> objectArray(const QJsonObject &object, const char *key);

    // "#01 ".
    static QString numbered(qint64 number);
    // The first n characters and "..." when more follow; the whole text otherwise.
    static QString cut(const QString &text, int n);
    // Exactly n characters: cut, or filled with spaces on the right.
    static QString fitted(const QString &text, int n);
    // "└", 40 × "─" and two line ends: the closing line of an entry box.
    static QString boxClosing();
};
