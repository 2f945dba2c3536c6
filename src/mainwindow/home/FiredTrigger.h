#pragma once

#include "calendar/CalendarEvent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One element of the agent's "triggers" list, with the defaults for missing or mistyped keys.
struct FiredTrigger {
    static constexpr int maxEvents = 10;
    static constexpr double timeout = 10.0;

    QString title = QStringLiteral("Quovell");
    QString body;
    QString priority = QStringLiteral("normal");
    bool audio = false;

    static FiredTrigger fromMap(const QVariantMap &trigger);
    // Exactly "high" asks for the message sound.
    bool wantsSound() const { return priority == QLatin1String("high"); }

    // The evaluation body: "user_id", "user_timezone", the first ten events with only "title" and
    // a UTC "start_time", and the number of e-mails whose "isUnread" is the Boolean true.
    static QJsonObject requestBody(const QString &userId, const QString &timeZoneId, const QList<CalendarEvent> &events,
                                   const QList<QVariantMap> &emails);
    static int unreadCount(const QList<QVariantMap> &emails);
    // The "triggers" of a reply that is a JSON object holding a list of objects; nothing otherwise.
    static std::optional<QList<QVariantMap>> parseReply(const QByteArray &body);
};
