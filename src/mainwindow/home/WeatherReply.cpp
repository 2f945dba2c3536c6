/*
 * Builds the agent's weather request and turns the bytes of its answer into a reply that can print
 * itself as one line. parse gives nothing unless the success flag is right; past that gate a
 * missing or wrongly typed field keeps its default, and oneliner prints whatever was kept.
 */
#include "mainwindow/home/WeatherReply.h"

#include "core/Config.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

std::optional<WeatherReply> WeatherReply::parse(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    const QJsonValue success = json.value(QLatin1String("success"));
    if (!success.isBool() || !success.toBool())
        return std::nullopt;
    WeatherReply reply;
    if (const QJsonValue spoken = json.value(QLatin1String("spoken")); spoken.isString())
        reply.spoken = spoken.toString();
    // A missing or non-object "weather" becomes an empty object here, so the lookups below find
    // nothing and the defaults stay.
    const QJsonObject weather = json.value(QLatin1String("weather")).toObject();
    if (const QJsonValue v = weather.value(QLatin1String("condition")); v.isString())
        reply.condition = v.toString();
    if (const QJsonValue v = weather.value(QLatin1String("condition_icon")); v.isString())
        reply.conditionIcon = v.toString();
    if (const QJsonValue v = weather.value(QLatin1String("temp_c")); v.isDouble())
        reply.tempC = v.toDouble();
    if (const QJsonValue v = weather.value(QLatin1String("location")); v.isString())
        reply.location = v.toString();
    return reply;
}

QString WeatherReply::oneliner() const
{
    qint64 whole = 0;
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The range is tested before the cast because converting a double that does not fit is
    // undefined. -3.7 gives -3; -2^63 itself still fits.
    if (std::isfinite(tempC) && std::trunc(tempC) < limit && std::trunc(tempC) >= -limit)
        whole = qint64(std::trunc(tempC));
    return conditionIcon + QLatin1Char(' ') + QString::number(whole) + QStringLiteral("°C, ") + condition
        + QStringLiteral(" — ") + location;
}

NetworkRequest WeatherReply::request(const QString &location)
{
    const QUrl base = Config::join(Config::agentURL(), QStringLiteral("/weather"));
    QUrl url = base;
    // Encoding first keeps "A&B" one value, as A%26B.
    url.setQuery(QStringLiteral("location=") + QString::fromLatin1(QUrl::toPercentEncoding(location)),
                 QUrl::StrictMode);
    return NetworkRequest(url, "GET", timeout);
}
