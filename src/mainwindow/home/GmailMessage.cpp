/*
 * Reads inbox messages kept as loose JSON maps and derives the texts for rows and replies from
 * them. listFromReply produces the maps; the other readers mostly go through text(), which yields
 * a value only when it is a string, and each adds its own fallback. replyQuote combines sender and
 * replyDate with the quoted body. Nothing is cached, so each call looks at the map again.
 */
#include "mainwindow/home/GmailMessage.h"
#include "core/UserLocale.h"

#include "core/Config.h"
#include "core/Iso8601.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

std::optional<QList<QVariantMap>> GmailMessage::listFromReply(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue list = doc.object().value(QLatin1String("messages"));
    if (!list.isArray())
        return std::nullopt;
    QList<QVariantMap> messages;
    for (const QJsonValue &v : list.toArray()) {
        // One element that is not an object rejects the whole list, while an empty array gives an
        // empty list rather than nothing.
        if (!v.isObject())
            return std::nullopt;
        messages << v.toObject().toVariantMap();
    }
    return messages;
}

std::optional<QString> GmailMessage::text(const QVariantMap &message, const QString &key)
{
    const auto it = message.constFind(key);
    // The type is compared because toString() would also convert a number, making the id 42 look
    // like the text "42".
    if (it == message.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

QString GmailMessage::sender(const QVariantMap &message)
{
    if (auto name = text(message, QStringLiteral("fromName")))
        return *name;
    return text(message, QStringLiteral("from")).value_or(QStringLiteral("Unknown"));
}

QString GmailMessage::subject(const QVariantMap &message)
{
    return text(message, QStringLiteral("subject")).value_or(QStringLiteral("(No subject)"));
}

bool GmailMessage::isUnread(const QVariantMap &message)
{
    const auto it = message.constFind(QStringLiteral("isUnread"));
    return it != message.constEnd() && it->typeId() == QMetaType::Bool && it->toBool();
}

QUrl GmailMessage::webURL(const QString &messageId)
{
    QString origin = Config::gmailWebURL().toString(QUrl::FullyEncoded);
    // The path added below starts with a slash, so trailing ones are cut from the origin to avoid
    // a double slash.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    // Encoding the id keeps its reserved characters from being read as URL syntax: "a/b" becomes
    // "a%2Fb".
    const QUrl url(origin + QStringLiteral("/mail/u/0/#inbox/") + QString::fromLatin1(QUrl::toPercentEncoding(messageId)),
                   QUrl::StrictMode);
    // isValid() alone is not enough: with an empty origin the string would still parse as a valid
    // relative URL, without scheme or host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    return url;
}

QString GmailMessage::replySubject(const QVariantMap &message)
{
    // Does not use subject(), so a message without one gives "Re: " and not "Re: (No subject)".
    const QString subject = text(message, QStringLiteral("subject")).value_or(QString());
    return subject.startsWith(QLatin1String("Re:")) ? subject : QStringLiteral("Re: ") + subject;
}

QString GmailMessage::replyDate(const QVariantMap &message)
{
    const std::optional<QString> date = text(message, QStringLiteral("date"));
    if (!date)
        return {};
    const std::optional<QDateTime> parsed = Iso8601::parseWithoutFraction(*date);
    if (!parsed)
        return *date;
    return UserLocale::dateTime(*parsed, QStringLiteral("MMM d, yyyy"), QStringLiteral(", "));
}

QString GmailMessage::replyQuote(const QVariantMap &message)
{
    const QString source = text(message, QStringLiteral("snippet"))
                               .value_or(text(message, QStringLiteral("bodyPreview")).value_or(QString()));
    // Splitting keeps empty lines, so "a", an empty line and "b" become "> a", "> " and "> b"; a
    // message with no text still gives a single "> ".
    QStringList lines = source.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("> "));
    return QStringLiteral("\n\n\n———— Original Message ————\nFrom: ") + sender(message) + QStringLiteral("\nDate: ")
        + replyDate(message) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
