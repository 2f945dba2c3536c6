/*
 * Builds the JSON body for a trigger evaluation and reads the answer. requestBody packs the user,
 * time zone, calendar events and unread count into one object; parseReply turns the reply into a
 * list of maps, and fromMap reads one such map into a FiredTrigger. The functions share no state.
 * Values are taken by exact type, so a mistyped one acts like a missing one.
 */
#include "mainwindow/home/FiredTrigger.h"

#include "core/Iso8601.h"
#include "mainwindow/home/AgentStreamScan.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Compares the stored type rather than asking for a conversion, because toString() would turn the
// number 5 into the text "5".
bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool isBoolean(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool;
}

} // namespace

FiredTrigger FiredTrigger::fromMap(const QVariantMap &trigger)
{
    FiredTrigger t;
    // A missing key gives an invalid QVariant, which fails the type test and leaves the member's
    // default in place.
    if (const QVariant v = trigger.value(QStringLiteral("title")); isText(v))
        t.title = v.toString();
    if (const QVariant v = trigger.value(QStringLiteral("body")); isText(v))
        t.body = v.toString();
    if (const QVariant v = trigger.value(QStringLiteral("priority")); isText(v))
        t.priority = v.toString();
    if (const QVariant v = trigger.value(QStringLiteral("audio")); isBoolean(v))
        t.audio = v.toBool();
    return t;
}

int FiredTrigger::unreadCount(const QList<QVariantMap> &emails)
{
    int unread = 0;
    for (const QVariantMap &email : emails) {
        const QVariant flag = email.value(QStringLiteral("isUnread"));
        if (isBoolean(flag) && flag.toBool())
            ++unread;
    }
    return unread;
}

QJsonObject FiredTrigger::requestBody(const QString &userId, const QString &timeZoneId,
                                      const QList<CalendarEvent> &events, const QList<QVariantMap> &emails)
{
    QJsonArray list;
    // Events are taken in the order given, without sorting: of twelve, indexes 0 to 9 are sent.
    for (qsizetype i = 0; i < events.size() && i < maxEvents; ++i) {
        const CalendarEvent &e = events.at(i);
        list.append(QJsonObject{{QStringLiteral("title"), e.title},
                                {QStringLiteral("start_time"), Iso8601::formatUTC(e.startDate)}});
    }
    return QJsonObject{
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("user_timezone"), timeZoneId},
        {QStringLiteral("calendar_events"), list},
        {QStringLiteral("unread_email_count"), unreadCount(emails)},
    };
}

std::optional<QList<QVariantMap>> FiredTrigger::parseReply(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue triggers = doc.object().value(QLatin1String("triggers"));
    // Checked before the loop because toObject() makes an empty map of a non-object, which fromMap
    // would read as a trigger made of defaults.
    if (!AgentStreamScan::isListOfObjects(triggers))
        return std::nullopt;
    QList<QVariantMap> out;
    for (const QJsonValue &v : triggers.toArray())
        out << v.toObject().toVariantMap();
    return out;
}
