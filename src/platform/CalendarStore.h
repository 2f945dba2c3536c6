#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The user's local calendars. Access is the application's own consent (PermissionStatus values,
// 4 meaning write-only). calendars() and events() read files: call them off the main thread.
class CalendarStore {
public:
    struct Calendar {
        QString identifier;
        QString title;
        QColor color;  // invalid when the calendar names none
    };

    // One occurrence of an event; a recurring event gives one per occurrence, each with its own id.
    struct Event {
        QString eventIdentifier;        // empty when the event has none
        std::optional<QString> title;
        QDateTime startDate;
        QDateTime endDate;
        bool isAllDay = false;
        std::optional<QString> location;
        std::optional<QString> notes;
        std::optional<Calendar> calendar;
    };

    static constexpr int writeOnly = 4;

    virtual ~CalendarStore() = default;

    virtual int authorizationStatus() = 0;
    // Asks for access; the completion runs on the main thread with the answer.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Thread-safe; blocking.
    virtual QList<Calendar> calendars() = 0;
    // Events of those calendars overlapping [start, end), recurrences expanded. Thread-safe; blocking.
    virtual QList<Event> events(const QDateTime &start, const QDateTime &end, const QList<Calendar> &calendars) = 0;
};
