/*
 * Reads the mail access answer field by field, keeping the default for each unusable value, and
 * builds the address that is asked for it.
 */
#include "mainwindow/home/GmailStatusReply.h"

#include "core/Config.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

std::optional<GmailStatusReply> GmailStatusReply::fromBody(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    GmailStatusReply reply;
    reply.hasAccess = o.value(QLatin1String("hasAccess")).toBool(false);
    const QJsonValue count = o.value(QLatin1String("unreadCount"));
    if (count.isDouble()) {
        const double n = count.toDouble();
        // JSON numbers arrive as doubles: 3.0 is taken as 3, while 3.5 leaves the count at 0. The
        // range is tested before the cast because converting an out-of-range double to int is
        // undefined.
        if (std::floor(n) == n && std::abs(n) <= std::numeric_limits<int>::max())
            reply.unreadCount = int(n);
    }
    return reply;
}

QUrl GmailStatusReply::url(const QString &deviceId)
{
    const QString base = Config::join(Config::backendURL(), QStringLiteral("/gmail/status/")).toString(QUrl::FullyEncoded);
    return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)), QUrl::StrictMode);
}
