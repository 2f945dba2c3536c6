#pragma once

#include "calendar/CalendarEvent.h"
#include "core/NetworkRequest.h"
#include "platform/CalendarStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// The user's calendars: local ones through the CalendarStore, the linked Google calendar through
// the backend, handed out as one list sorted by start. Called on the main thread; the local files
// are read on the service's own queue and every completion runs once on the main thread. The
// application makes one and hands it to what shows calendars.
class CalendarService {
public:
    using Completion = std::function<void(const QList<CalendarEvent> &)>;

    // The store must outlive the service; reads still queued finish before the service is gone.
    explicit CalendarService(CalendarStore &store);
    CalendarService(const CalendarService &) = delete;
    CalendarService &operator=(const CalendarService &) = delete;

    // Grants the flag at once when access is already given, asks the user when the question is
    // still open, and otherwise opens the calendar privacy settings. `done` runs on the main thread
    // with the answer when there was one to wait for (at once when access is already given).
    void requestCalendarAccess(std::function<void(bool granted)> done = {});

    // Today's events: from the start of today to the start of tomorrow, local time.
    void fetchEvents(Completion completion);
    // Local and Google events overlapping the range; stable by start, local before Google on ties.
    void fetchEvents(const QDateTime &from, const QDateTime &to, Completion completion);

    // A Google account is linked with the full calendar scope of Config::googleScopes().
    bool hasGoogleCalendar() const;

    // Whether local events may be read; the setup window also writes it.
    bool hasCalendarAccess = false;

    // The record of a local event.
    static CalendarEvent localEvent(const CalendarStore::Event &event);
    // The backend request for the Google events of a range.
    static NetworkRequest googleEventsRequest(const QDateTime &from, const QDateTime &to);
    // The events of a backend reply body, in reply order; bad events are skipped, a reply of the
    // wrong shape gives none (each logged).
    static QList<CalendarEvent> parseGoogleEvents(const QByteArray &body);
    // A Google date text: ISO 8601 with a zone (with or without fraction), "yyyy-MM-dd" as local
    // midnight, or a date-time with a "+hhmm" or "+hh:mm" zone.
    static std::optional<QDateTime> parseGoogleDate(const QString &text);

    static constexpr double googleRequestTimeout = 60;

private:
    // Completion on the main thread.
    void fetchLocalEvents(const QDateTime &from, const QDateTime &to, std::function<void(QList<CalendarEvent>)> completion);
    // Completion on the HTTP client's queue, once, with an empty list on any failure.
    void fetchGoogleEvents(const QDateTime &from, const QDateTime &to, std::function<void(QList<CalendarEvent>)> completion);

    CalendarStore &m_store;
    std::shared_ptr<SerialQueue> m_queue;
};
