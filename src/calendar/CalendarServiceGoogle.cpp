// The Google half of CalendarService: the backend request and the reading of its reply.
#include "calendar/CalendarService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "platform/Workspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace {
const QString kSource = QStringLiteral("Calendar");

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(kSource, level, message);
}

// Converts to UTC first, as the quoted 'Z' is only literal text: midnight of 2 May at +02:00
// becomes "2024-05-01T22:00:00Z". Fractions of a second are dropped.
QString utcStamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// A missing key, null or a value of another type gives nothing; an empty string is kept as a
// value.
std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The "dateTime" text of a start or end object, else its "date", else empty.
QString dateText(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject o = value.toObject();
    if (o.value("dateTime").isString())
        return o.value("dateTime").toString();
    if (o.value("date").isString())
        return o.value("date").toString();
    return {};
}

QList<CalendarEvent::EventAttendee> attendeesOf(const QJsonValue &value)
{
    QList<CalendarEvent::EventAttendee> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    // Checked before any entry is read: one that is not an object empties the whole list, so a
    // partial list is never returned. The event itself is kept.
    for (const QJsonValue &v : array)
        if (!v.isObject())
            return {};
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        CalendarEvent::EventAttendee a;
        a.email = optionalText(o, "email").value_or(QString());
        a.name = optionalText(o, "name").value_or(QString());
        a.status = optionalText(o, "status").value_or(QStringLiteral("needsAction"));
        a.isOrganizer = o.value("isOrganizer").isBool() && o.value("isOrganizer").toBool();
        out << a;
    }
    return out;
}

// A meeting link is only kept when it can be opened as a web page.
std::optional<QString> safeMeetingLink(const std::optional<QString> &link)
{
    if (!link)
        return std::nullopt;
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it. The link is
    // handed on below as it was received, not as QUrl would write it.
    const QUrl url(*link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && Workspace::isAllowedWebURL(url))
        return link;
    return std::nullopt;
}

// Strict internet date-time: "yyyy-MM-ddTHH:mm:ss", a fraction when `fraction`, and "Z" or
// "+hh:mm" (with `compactZone`, "+hhmm"; with `zoneSeconds`, also "+hh:mm:ss").
std::optional<QDateTime> readDateTime(const QString &text, bool fraction, bool compactZone, bool zoneSeconds = false)
{
    // Both patterns number their groups alike, as the code below relies on: 1 to 6 are date and
    // time, 7 the fraction with its dot, 8 the whole zone, 9 its sign, 10 and 11 its hours and
    // minutes. Group 12, the zone's seconds, exists only in this one.
    static const QRegularExpression withColon(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|([+-])(\\d{2}):(\\d{2})(?::(\\d{2}))?)$"));
    static const QRegularExpression compact(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|([+-])(\\d{2})(\\d{2}))$"));
    const QRegularExpressionMatch m = (compactZone ? compact : withColon).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hasFraction = !m.captured(7).isEmpty();
    // The fraction must be present or absent exactly as asked, which is why parseGoogleDate()
    // tries both ways.
    if (hasFraction != fraction)
        return std::nullopt;
    if (!compactZone && !zoneSeconds && !m.captured(12).isEmpty())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    // The pattern checks only digits; this refuses 30 February, hour 24 and a leap second written
    // as 60.
    if (!date.isValid() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // The fraction is rounded to milliseconds: ".25" gives 250. ".9996" gives 1000, which QTime
    // would not accept, so it is added afterwards with addMSecs() and carries into the next
    // second.
    int ms = 0;
    if (hasFraction)
        ms = qRound(m.captured(7).toDouble() * 1000);
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int oh = m.captured(10).toInt(), om = m.captured(11).toInt();
        const int os = compactZone ? 0 : m.captured(12).toInt();
        if (oh > 23 || om > 59 || os > 59)
            return std::nullopt;
        // Seconds east of UTC: "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800.
        offset = (oh * 3600 + om * 60 + os) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime t = QDateTime(date, QTime(h, mi, s), Qt::OffsetFromUTC, offset).addMSecs(ms);
    if (!t.isValid())
        return std::nullopt;
    // The moment is kept but the zone is not: "10:00:00+02:00" comes back as 08:00 UTC.
    return t.toUTC();
}
} // namespace

// Tries the forms one after another, and each accepts only its own: "10:00:00Z" matches the first,
// "10:00:00.5Z" the second, a bare date the third, "10:00:00+0200" the fourth and
// "10:00:00+02:00:30" the last. The last two take no fraction. Date-times come back in UTC, bare
// dates in local time.
std::optional<QDateTime> CalendarService::parseGoogleDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (auto t = readDateTime(text, false, false))
        return t;
    if (auto t = readDateTime(text, true, false))
        return t;
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(text).hasMatch()) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // Uses startOfDay() because midnight may not exist on a day when the clocks change. The
        // time grid bounds its days the same way, so an all-day event lines up with them.
        if (d.isValid())
            return d.startOfDay();
    }
    if (auto t = readDateTime(text, false, true))
        return t;
    if (auto t = readDateTime(text, false, false, true))
        return t;
    return std::nullopt;
}

// With no user signed in, or an empty token, the request is still built, only without the
// Authorization header.
NetworkRequest CalendarService::googleEventsRequest(const QDateTime &from, const QDateTime &to)
{
    const QJsonObject body{
        {QStringLiteral("device_user_id"), DeviceIdManager::shared().deviceId()},
        {QStringLiteral("start_date"), utcStamp(from)},
        {QStringLiteral("end_date"), utcStamp(to)},
    };
    NetworkRequest request(Config::join(Config::backendURL(), QStringLiteral("/google/calendar/events")), "POST",
                           googleRequestTimeout);
    request.setHeader("Content-Type", "application/json");
    // The backend knows the account only from its token.
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        request.setHeader("Authorization", "Bearer " + user->idToken.toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

void CalendarService::fetchGoogleEvents(const QDateTime &from, const QDateTime &to,
                                        std::function<void(QList<CalendarEvent>)> completion)
{
    const NetworkRequest request = googleEventsRequest(from, to);
    // A relative address can be valid for QUrl, so scheme and host are checked as well. This
    // completion runs at once on the caller's thread, not on the client's queue.
    if (!request.url.isValid() || request.url.scheme().isEmpty() || request.url.host().isEmpty()) {
        log(LogLevel::error, QStringLiteral("❌ Invalid Google Calendar URL"));
        completion({});
        return;
    }
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        // Only errors without an HTTP status end here; an error status goes on to have its body
        // read.
        if (result.error && !result.error->isHttpStatus()) {
            log(LogLevel::error, "❌ Google Calendar network error: " + result.error->description);
            completion({});
            return;
        }
        // The reply is read whatever its status; an error status carries its body in the error.
        const int status = result.error ? result.error->statusCode : result.response.statusCode;
        const QByteArray body = result.error ? result.error->body : result.response.body;
        if (body.isEmpty()) {
            log(LogLevel::error, QStringLiteral("❌ No data from Google Calendar API"));
            completion({});
            return;
        }
        // Never the text itself: it holds attendees' addresses, meeting links and dial-in PINs.
        log(LogLevel::info, QStringLiteral("📅 Google Calendar response: status %1, %2 bytes").arg(status).arg(body.size()));
        completion(parseGoogleEvents(body));
    });
}

QList<CalendarEvent> CalendarService::parseGoogleEvents(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue eventsValue = doc.isObject() ? doc.object().value("events") : QJsonValue();
    // A body that is not JSON, not an object or without an "events" array ends up unshaped here,
    // while an empty array is a good reply with no events.
    bool shaped = eventsValue.isArray();
    const QJsonArray array = eventsValue.toArray();
    // One entry that is not an object rejects the whole reply. An object with a missing id or
    // unreadable dates costs only itself, further down.
    for (const QJsonValue &v : array)
        shaped = shaped && v.isObject();
    if (!shaped) {
        log(LogLevel::error, QStringLiteral("❌ Failed to parse Google Calendar events JSON"));
        return {};
    }
    log(LogLevel::info, QStringLiteral("📅 Parsing %1 Google Calendar events").arg(array.size()));
    QList<CalendarEvent> events;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        if (!o.value("id").isString()) {
            log(LogLevel::warning, QStringLiteral("⚠️ Event missing id"));
            continue;
        }
        const QString startText = dateText(o.value("start"));
        const QString endText = dateText(o.value("end"));
        const std::optional<QDateTime> start = parseGoogleDate(startText);
        const std::optional<QDateTime> end = parseGoogleDate(endText);
        // Both ends are needed, since the grid places and overlaps events by start and end.
        if (!start || !end) {
            log(LogLevel::warning, "⚠️ Failed to parse dates: start='" + startText + "' end='" + endText + "'");
            continue;
        }
        CalendarEvent e;
        e.id = o.value("id").toString();
        e.title = optionalText(o, "summary").value_or(QStringLiteral("Untitled Event"));
        e.startDate = *start;
        e.endDate = *end;
        // A start of {"date": "2024-05-01"} marks an all-day event, one holding just "dateTime" a
        // timed one.
        e.isAllDay = o.value("start").isObject() && o.value("start").toObject().contains("date");
        e.location = optionalText(o, "location");
        e.notes = optionalText(o, "description");
        e.calendarName = QStringLiteral("Google");
        e.source = CalendarEvent::CalendarSource::google;
        e.color = CalendarEvent::googleColor();
        // A link that fails the check is dropped and the event is kept without it.
        e.meetingLink = safeMeetingLink(optionalText(o, "meetingLink"));
        e.meetingType = optionalText(o, "meetingType");
        e.dialInInfo = optionalText(o, "dialInInfo");
        e.attendees = attendeesOf(o.value("attendees"));
        e.organizer = optionalText(o, "organizer");
        events << e;
    }
    log(LogLevel::info, QStringLiteral("📅 Successfully parsed %1 Google Calendar events").arg(events.size()));
    return events;
}
