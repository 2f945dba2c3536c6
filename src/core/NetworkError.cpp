#include "core/NetworkError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

constexpr qsizetype maxReasonLength = 160;

// One line of at most maxReasonLength characters, never cut inside a surrogate pair.
QString oneLine(const QString &text)
{
    QString line = text.simplified();
    if (line.size() <= maxReasonLength)
        return line;
    qsizetype cut = maxReasonLength - 1;
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut) + QStringLiteral("…");
}

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (const char *key : {"message", "detail", "error"})
            if (const QString t = textOf(o.value(QLatin1String(key))); !t.isEmpty())
                return t;
    }
    if (value.isArray()) {
        // A list of validation problems: the first one's message.
        const QJsonArray a = value.toArray();
        if (a.isEmpty())
            return {};
        const QJsonValue msg = a.first().toObject().value(QLatin1String("msg"));
        return msg.isString() ? msg.toString() : textOf(a.first());
    }
    return {};
}

} // namespace

QString NetworkError::replyMessage(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty() || !trimmed.isValidUtf8())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!doc.isObject())
            return {};
        const QJsonObject o = doc.object();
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
    return NetworkError{transportDomain, code, description, 0, {}};
}

NetworkError NetworkError::httpStatus(int status, const QByteArray &body)
{
    QString description = QStringLiteral("HTTP %1").arg(status);
    // A short readable excerpt of the body helps the status line; the whole body stays in `body`.
    const QString text = QString::fromUtf8(body.left(200)).simplified();
    if (!text.isEmpty())
        description += QStringLiteral(": ") + text;
    return NetworkError{httpDomain, status, description, status, body};
}

QString NetworkError::reason() const
{
    if (!isHttpStatus()) {
        const QString text = oneLine(description);
        return text.isEmpty() ? QStringLiteral("the request failed") : text;
    }
    const QString message = replyMessage(body);
    const QString status = QStringLiteral("HTTP %1").arg(statusCode ? statusCode : code);
    return message.isEmpty() ? status : status + QStringLiteral(": ") + message;
}

QString NetworkError::unreadableReply(const QString &detail)
{
    const QString line = oneLine(detail);
    return line.isEmpty() ? QStringLiteral("the reply could not be read")
                          : QStringLiteral("the reply could not be read (") + line + QLatin1Char(')');
}
