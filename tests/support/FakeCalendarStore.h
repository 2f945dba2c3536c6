#pragma once

#include "calendar/CalendarService.h"
#include "platform/CalendarStore.h"

#include <QList>
#include <QPair>

#include <mutex>
#include <optional>

// Local calendars a test scripts: a settable authorisation status, calendars and events (returned
// when they overlap the asked range and belong to an asked calendar or to none). Records the ranges
// asked for and whether any read ran on the main thread.
class FakeCalendarStore : public CalendarStore {
public:
    FakeCalendarStore();
    ~FakeCalendarStore() override;

    int authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    QList<Calendar> calendars() override;
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QList<Calendar> &calendars) override;

    void setStatus(int status);
    void setCalendars(const QList<Calendar> &calendars);
    void setEvents(const QList<Event> &events);
    // What a request answers (and the status it leaves); without it the current status decides.
    std::optional<bool> requestOutcome;

    QList<QPair<QDateTime, QDateTime>> ranges() const;
    int requests() const;
    bool readOnMainThread() const;

    static Event event(const QString &id, const QString &title, const QDateTime &start, const QDateTime &end,
                       const std::optional<Calendar> &calendar = std::nullopt);

private:
    mutable std::mutex m_mutex;
    int m_status = 3;
    QList<Calendar> m_calendars;
    QList<Event> m_events;
    QList<QPair<QDateTime, QDateTime>> m_ranges;
    int m_requests = 0;
    bool m_mainThreadRead = false;
};

// A calendar service over its own scripted store, for tests that build a window or a view.
struct FakeCalendar {
    FakeCalendarStore store;
    CalendarService service{store};
};
