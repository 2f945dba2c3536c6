/*
 * Turns an event's dates into display text in the local time zone and maps its source to and from
 * a fixed name.
 */
#include "calendar/CalendarEvent.h"
#include "core/UserLocale.h"

#include <QLocale>

QString CalendarEvent::clockTime(const QDateTime &time)
{
    // "h:mm a": Qt's "Ap" is the locale's own AM/PM text, as written.
    return UserLocale::time(time.toLocalTime().time(), QStringLiteral("h:mm Ap"));
}

QString CalendarEvent::timeString() const
{
    return isAllDay ? QStringLiteral("All day") : clockTime(startDate);
}

QString CalendarEvent::durationString() const
{
    return isAllDay ? QStringLiteral("All day") : clockTime(startDate) + QStringLiteral(" - ") + clockTime(endDate);
}

// These texts must match the ones sourceFromRawValue compares with, or a source would not survive
// the round trip.
QString CalendarEvent::rawValue(CalendarSource source)
{
    return source == CalendarSource::google ? QStringLiteral("Google") : QStringLiteral("Mac");
}

std::optional<CalendarEvent::CalendarSource> CalendarEvent::sourceFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("Mac"))
        return CalendarSource::local;
    if (raw == QLatin1String("Google"))
        return CalendarSource::google;
    // Unknown text, even "google" in lower case, gives no source instead of a default.
    return std::nullopt;
}

QColor CalendarEvent::googleColor()
{
    return QColor::fromRgbF(0.26f, 0.52f, 0.96f, 1.0f);
}
