#include "calendar/CalendarEvent.h"

#include <QLocale>

namespace {
QString clockTime(const QDateTime &t)
{
    return QLocale().toString(t.toLocalTime(), QStringLiteral("h:mm a"));
}
} // namespace

QString CalendarEvent::timeString() const
{
    return isAllDay ? QStringLiteral("All day") : clockTime(startDate);
}

QString CalendarEvent::durationString() const
{
    return isAllDay ? QStringLiteral("All day") : clockTime(startDate) + QStringLiteral(" - ") + clockTime(endDate);
}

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
    return std::nullopt;
}

QColor CalendarEvent::googleColor()
{
    return QColor::fromRgbF(0.26f, 0.52f, 0.96f, 1.0f);
}
