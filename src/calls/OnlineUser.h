#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Another installation that the backend reports as online, identified by its device id.
struct OnlineUser {
    QString deviceId;
    QString userId;
    std::optional<QString> userName;
    std::optional<QString> userEmail;
    qint64 lastSeen = 0; // the backend's time stamp, passed through unchanged

    // The user name, else the e-mail's local part capitalised, else the (shortened) device id.
    QString displayName() const;

    // One element of the backend's online list, read member by member; none without the two ids.
    static std::optional<OnlineUser> fromListElement(const QJsonObject &object);

    // The record's own JSON form: absent names are left out, "lastSeen" is always there.
    QJsonObject toJson() const;
    static std::optional<OnlineUser> fromJson(const QJsonObject &object);

    bool operator==(const OnlineUser &) const = default;
};
