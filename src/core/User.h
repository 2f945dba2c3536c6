#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in account as the identity service returned it; all five values are kept as text.
struct User {
    QString localId;
    QString email;
    QString idToken;
    QString refreshToken;
    QString expiresIn;

    QJsonObject toJson() const;
    // Fails (nullopt, with the reason in *error) when a key is missing or not a string.
    static std::optional<User> fromJson(const QJsonObject &json, QString *error = nullptr);
};
