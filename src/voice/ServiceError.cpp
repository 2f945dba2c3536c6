/*
 * Turns a failed network call into the error shown to the user, worded for the peer that was
 * called. An HTTP status is followed by the reason found in the reply body; a transport failure
 * gets a sentence chosen by its code. Text taken from the reply goes through oneLine first, so it
 * cannot flood the message.
 */
#include "voice/ServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Counted in UTF-16 units, the ellipsis included.
constexpr int longestReason = 160;

QString oneLine(const QString &text)
{
    // Line breaks become single spaces here too. A result of 161 units is cut to 159 plus the
    // ellipsis, 160 in all.
    QString line = text.simplified();
    if (line.size() > longestReason)
        line = line.left(longestReason - 1) + QChar(0x2026);
    return line;
}

// A message from a JSON value: text as it is, a list of messages (or of objects with "msg",
// as validation errors come) joined, an object's "message".
QString messageOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue &item : value.toArray()) {
            // An object in a list is read by its "msg" alone; without one it yields an empty part,
            // which is skipped: [{"msg":"a"},{},{"msg":"b"}] gives "a; b".
            const QString part = item.isObject() ? messageOf(item.toObject().value(QStringLiteral("msg"))) : messageOf(item);
            if (!part.trimmed().isEmpty())
                parts << part.trimmed();
        }
        return parts.join(QStringLiteral("; "));
    }
    if (value.isObject())
        return messageOf(value.toObject().value(QStringLiteral("message")));
    return {};
}

} // namespace

QString ServiceError::replyReason(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed);
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        // The first key with a non-blank message wins; a missing key reads as undefined and yields
        // nothing.
        for (const char *key : {"detail", "error", "message"}) {
            const QString message = messageOf(object.value(QLatin1String(key)));
            if (!message.trimmed().isEmpty())
                return oneLine(message);
        }
        return {};
    }
    if (!doc.isNull() || trimmed.startsWith('<'))
        return {}; // other JSON, or a page meant for a browser
    // Cut before decoding so a huge body is not converted whole. UTF-8 takes at most four bytes a
    // character, so 640 bytes hold at least 160 characters.
    return oneLine(QString::fromUtf8(trimmed.left(4 * longestReason)));
}

ServiceError ServiceError::from(const NetworkError &e, Peer peer)
{
    const bool speech = peer == Peer::speechService;
    const QString subject = speech ? QStringLiteral("The speech service") : QStringLiteral("The assistant");
    const QString object = speech ? QStringLiteral("the speech service") : QStringLiteral("the assistant");
    QString text;
    if (e.isHttpStatus()) {
        text = QStringLiteral("%1 error (HTTP %2)")
                   .arg(speech ? QStringLiteral("Speech service") : QStringLiteral("Assistant"))
                   .arg(e.statusCode ? e.statusCode : e.code);
        // Appended after the arg() calls, so a "%1" inside the reply is not taken for a
        // placeholder.
        const QString reason = replyReason(e.body);
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
    } else {
        switch (e.code) {
        case NetworkError::cannotConnectToHost:
            text = subject + QStringLiteral(" is not running (connection refused): restart Quovell to start its local services");
            break;
        case NetworkError::timedOut:
            text = subject + QStringLiteral(" did not answer in time");
            break;
        case NetworkError::connectionLost:
            text = speech ? QStringLiteral("The speech service closed the connection before it answered")
                          : QStringLiteral("The assistant's answer broke off: connection closed");
            break;
        case NetworkError::dataLengthExceedsMaximum:
            text = subject + QStringLiteral("'s reply was too large");
            break;
        case NetworkError::cannotFindHost:
            text = QStringLiteral("The address of %1 could not be found").arg(object);
            break;
        default:
            text = QStringLiteral("Could not reach %1: %2").arg(object, oneLine(e.description));
            break;
        }
    }
    return ServiceError{e.domain, e.code, text};
}
