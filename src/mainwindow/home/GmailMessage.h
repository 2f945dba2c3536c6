#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Readers of one recent inbox message, held as the backend's JSON object: each key is looked up on
// its own and a value of another type counts as missing. A text that is present but empty is used
// as it is.
class GmailMessage {
public:
    static constexpr qint64 maxReplyBytes = 2 * 1024 * 1024;

    // The "messages" list of a reply body, when it is a list of objects.
    static std::optional<QList<QVariantMap>> listFromReply(const QByteArray &body);

    static std::optional<QString> text(const QVariantMap &message, const QString &key);
    static std::optional<QString> id(const QVariantMap &message) { return text(message, QStringLiteral("id")); }
    // "fromName", else "from", else "Unknown".
    static QString sender(const QVariantMap &message);
    // "subject", else "(No subject)".
    static QString subject(const QVariantMap &message);
    // True only for a Boolean true.
    static bool isUnread(const QVariantMap &message);

    // The web mail client's page of the message: the configured origin, "/mail/u/0/#inbox/" and the
    // id encoded; empty when that is no valid address.
    static QUrl webURL(const QString &messageId);

    // Reply prefill: "Re: " in front unless the subject starts with "Re:" (case-sensitive).
    static QString replySubject(const QVariantMap &message);
    // The grey part of a reply's message: separator, sender, date and the quoted lines.
    static QString replyQuote(const QVariantMap &message);
    // "date" read strictly (no fractional seconds) in the locale's medium date and short time;
    // another text as it came; empty when missing.
    static QString replyDate(const QVariantMap &message);
};
