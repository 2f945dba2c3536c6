#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The linked Google account as this device knows it. No token is kept here.
struct GoogleAccount {
    QString email;
    std::optional<QString> name;
    std::optional<QString> picture;
    QDateTime linkedAt;
    QStringList enabledScopes;

    // Seconds between 1970-01-01 and 2001-01-01 UTC, the stored form's reference date.
    static constexpr qint64 referenceDateOffset = 978307200;

    QJsonObject toJson() const;
    // None when a required key is missing or a key has the wrong type.
    static std::optional<GoogleAccount> fromJson(const QJsonObject &json);
    QByteArray encoded() const;
    static std::optional<GoogleAccount> decode(const QByteArray &bytes);
};
