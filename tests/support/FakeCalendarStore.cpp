/*
 * Answers calendar reads from lists a test has set, and access requests from a scripted outcome or
 * the current status. The setters fill the state, the reads hand back copies of it, and calendar
 * reads and access requests leave traces that ranges(), requests() and readOnMainThread() report.
 * One mutex covers status, lists and traces, so a test can script on one thread while reads run on
 * another.
 */
#include "support/FakeCalendarStore.h"

#include "core/Dispatch.h"

FakeCalendarStore::FakeCalendarStore() = default;

FakeCalendarStore::~FakeCalendarStore() = default;

int FakeCalendarStore::authorizationStatus()
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void FakeCalendarStore::requestAccess(std::function<void(bool granted)> completion)
{
    bool granted;
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        // True leaves status 3 and false leaves 2, so later authorizationStatus() calls agree with
        // the answer given; only 3 counts as granted.
        if (requestOutcome)
            m_status = *requestOutcome ? 3 : 2;
        granted = m_status == 3;
    }
    // Handed over once the lock is released, so the completion may call back into the store;
    // m_mutex is not recursive.
    Dispatch::main([completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

QList<CalendarStore::Calendar> FakeCalendarStore::calendars()
{
    std::lock_guard lock(m_mutex);
    m_mainThreadRead = m_mainThreadRead || Dispatch::isMainThread();
    return m_calendars;
}

QList<CalendarStore::Event> FakeCalendarStore::events(const QDateTime &start, const QDateTime &end,
                                                      const QList<Calendar> &calendars)
{
    std::lock_guard lock(m_mutex);
    m_mainThreadRead = m_mainThreadRead || Dispatch::isMainThread();
    m_ranges << qMakePair(start, end);
    QList<Event> out;
    for (const Event &e : m_events) {
        const bool inCalendar = !e.calendar || std::any_of(calendars.begin(), calendars.end(), [&](const Calendar &c) {
            return c.identifier == e.calendar->identifier;
        });
        // Touching ends do not overlap: an event from 9:00 to 10:00 is left out of a range
        // starting at 10:00. An event with no length needs its own test: at 10:00 it falls in a
        // range from 10:00 to 11:00, at 11:00 it does not.
        const bool overlaps = e.endDate > e.startDate ? (e.startDate < end && e.endDate > start)
                                                      : (e.startDate >= start && e.startDate < end);
        if (inCalendar && overlaps)
            out << e;
    }
    return out;
}

void FakeCalendarStore::setStatus(int status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void FakeCalendarStore::setCalendars(const QList<Calendar> &calendars)
{
    std::lock_guard lock(m_mutex);
    m_calendars = calendars;
}

void FakeCalendarStore::setEvents(const QList<Event> &events)
{
    std::lock_guard lock(m_mutex);
    m_events = events;
}

QList<QPair<QDateTime, QDateTime>> FakeCalendarStore::ranges() const
{
    std::lock_guard lock(m_mutex);
    return m_ranges;
}

int FakeCalendarStore::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeCalendarStore::readOnMainThread() const
{
    std::lock_guard lock(m_mutex);
    return m_mainThreadRead;
}

CalendarStore::Event FakeCalendarStore::event(const QString &id, const QString &title, const QDateTime &start,
                                              const QDateTime &end, const std::optional<Calendar> &calendar)
{
    Event e;
    e.eventIdentifier = id;
    if (!title.isEmpty())
        e.title = title;
    e.startDate = start;
    e.endDate = end;
    e.calendar = calendar;
    return e;
}
