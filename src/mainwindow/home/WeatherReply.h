#pragma once

#include "core/NetworkRequest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The agent's "/weather" answer; only a JSON object whose "success" is the Boolean true counts.
struct WeatherReply {
    static constexpr double timeout = 8.0;

    std::optional<QString> spoken;
    QString condition;
    QString conditionIcon = QStringLiteral("🌡️");
    double tempC = 0;
    QString location;

    static std::optional<WeatherReply> parse(const QByteArray &body);
    // "☁️ -3°C, Cloudy — Oslo": the temperature truncated toward zero; one that is not finite or
    // lies outside 64-bit integers shows as 0.
    QString oneliner() const;
    // GET <agent>/weather?location=<the location as one encoded query value>.
    static NetworkRequest request(const QString &location);
};
