#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One calendar event, local or from the user's Google calendar. Built once, never changed.
struct CalendarEvent {
    enum class CalendarSource { local, google };

    struct EventAttendee {
        QString email;
        QString name;
        QString status{};  // the response status as the backend sends it
        bool isOrganizer = false;

        bool operator==(const EventAttendee &) const = default;
    };

    QString id;
    QString title;
    QDateTime startDate;
    QDateTime endDate;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    QString calendarName;
    CalendarSource source = CalendarSource::local;
    QColor color;
    std::optional<QString> meetingLink;
    std::optional<QString> meetingType;
    std::optional<QString> dialInInfo;
    QList<EventAttendee> attendees;
    std::optional<QString> organizer;

    // "All day", else the start as "h:mm a" in the current locale and time zone.
    QString timeString() const;
    // "All day", else start and end as "h:mm a" joined by " - ".
    QString durationString() const;

    // The time of day as "h:mm a" (9:00 AM) in the current locale and time zone.
    static QString clockTime(const QDateTime &time);

    // "Mac" and "Google"; parsing is exact and case-sensitive.
    static QString rawValue(CalendarSource source);
    static std::optional<CalendarSource> sourceFromRawValue(const QString &raw);

    // The colour of every Google event.
    static QColor googleColor();
};
