/*
 * Turns failed HTTP exchanges into single readable lines. The two factories set the domain, and
 * reason() chooses by it: an HTTP status is joined with what replyMessage() finds in the body,
 * while a transport failure is worded from its code and the service's name. Text taken from a body
 * or a description passes through oneLine(), which applies the length limit.
 */
#include "core/NetworkError.h"

#include "core/GraphemeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString oneLine(const QString &text)
{
    return GraphemeText::oneLine(text, NetworkError::maxReasonLength);
}

// A reason given as text: a string; an object's text "message" (as {"error": {"message": …}});
// the text "msg" members of a list of validation problems, joined. Nothing else is read as text.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonValue message = value.toObject().value(QLatin1String("message"));
        return message.isString() ? message.toString() : QString();
    }
    if (value.isArray()) {
        // Items that are no objects, or whose "msg" is blank or no string, are skipped: [{"msg":
        // "a"}, 5, {"msg": " b "}] gives "a; b".
        QStringList parts;
        for (const QJsonValue &item : value.toArray()) {
            const QJsonValue msg = item.toObject().value(QLatin1String("msg"));
            if (msg.isString() && !msg.toString().trimmed().isEmpty())
                parts << msg.toString().trimmed();
        }
        return parts.join(QStringLiteral("; "));
    }
    return {};
}

} // namespace

QString NetworkError::replyMessage(const QByteArray &body)
{
    // Trimmed first, so a blank body counts as empty and the tests of the leading character below
    // also work after leading white space.
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty() || !trimmed.isValidUtf8())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &error);
    if (error.error == QJsonParseError::NoError) {
        // Returning here keeps a valid JSON array from reaching the plain-text path and being
        // shown raw.
        if (!doc.isObject())
            return {};
        const QJsonObject o = doc.object();
        // The first key with text that is not blank wins: {"detail": "", "error": "quota"} gives
        // "quota".
        for (const char *key : {"detail", "error", "message"})
            if (const QString t = textOf(o.value(QLatin1String(key))); !t.trimmed().isEmpty())
                return oneLine(t);
        return {};
    }
    const QString text = QString::fromUtf8(trimmed);
    if (text.startsWith(u'<')) {
        static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = title.match(text);
        return m.hasMatch() ? oneLine(m.captured(1)) : QString();
    }
    // JSON that does not parse and an event stream say nothing readable.
    if (text.startsWith(u'{') || text.startsWith(u'[') || text.startsWith(QLatin1String("data:"))
        || text.startsWith(QLatin1String("event:")) || text.startsWith(u':'))
        return {};
    return oneLine(text);
}

NetworkError NetworkError::transport(int code, const QString &description)
{
    // requestSent keeps its default of true, so a caller that knows nothing was sent has to clear
    // it on the returned error.
    return NetworkError{transportDomain, code, description, 0, {}};
}

NetworkError NetworkError::httpStatus(int status, const QByteArray &body)
{
    // The description starts empty because reason() derives it from the domain, status and body,
    // which must be in place first.
    NetworkError e{httpDomain, status, {}, status, body};
    // Whoever shows the description shows the readable line; the whole body stays in `body`.
    e.description = e.reason();
    return e;
}

QString NetworkError::reason(const QString &service) const
{
    if (isHttpStatus()) {
        const QString message = replyMessage(body);
        // An HTTP error without a statusCode falls back to its code for the number.
        const QString status = QStringLiteral("HTTP %1").arg(statusCode ? statusCode : code);
        return message.isEmpty() ? status : status + QStringLiteral(": ") + message;
    }
    const QString text = oneLine(description);
    // A cancelled request keeps its own description even when a service is named, so it does not
    // read as a failure of that service.
    if (service.isEmpty() || code == cancelled)
        return text.isEmpty() ? QStringLiteral("the request failed") : text;
    switch (code) {
    case cannotConnectToHost:
        return service + QStringLiteral(" is not running (connection refused)");
    case timedOut:
        return service + QStringLiteral(" did not answer in time");
    case cannotFindHost:
        return QStringLiteral("the address of %1 could not be found").arg(service);
    case connectionLost:
        return service + QStringLiteral(" closed the connection before its reply was complete");
    case dataLengthExceedsMaximum:
        return service + QStringLiteral("'s reply was too large");
    // Codes without a wording of their own, such as badURL, keep the description: "could not reach
    // the backend: bad address".
    default:
        return text.isEmpty() ? QStringLiteral("could not reach %1").arg(service)
                              : QStringLiteral("could not reach %1: %2").arg(service, text);
    }
}

QString NetworkError::unreadableReply(const QString &detail)
{
    const QString line = oneLine(detail);
    return line.isEmpty() ? QStringLiteral("the reply could not be read")
                          : QStringLiteral("the reply could not be read (") + line + QLatin1Char(')');
}
