/*
 * Brings the user's local and Google events together into one list sorted by start. A fetch makes
 * a shared FetchJoin: the local half is read on the serial queue, the Google half comes from the
 * network, and each hops to the main thread before it touches the join, so the join needs no lock.
 * The half that arrives last sorts and runs the completion. The hasCalendarAccess flag gates the
 * local half and the linked account's scopes gate the Google half; a gated half counts as an empty
 * list, so the other still gets through.
 */
#include "calendar/CalendarService.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/Permissions.h"
#include "platform/SettingsPaneOpener.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace {
const QString kSource = QStringLiteral("Calendar");
const QString kLinkedGoogleAccountKey = QStringLiteral("linkedGoogleAccount");

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(kSource, level, message);
}

// The granted scopes of the linked Google account as stored under "linkedGoogleAccount"; none
// when no account is stored or the stored record is incomplete.
std::optional<QStringList> linkedAccountScopes()
{
    const UserDefaults &d = UserDefaults::standard();
    // A value stored under the key with any other type counts as no account.
    if (d.typeOf(kLinkedGoogleAccountKey) != UserDefaults::Type::Data)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(d.dataForKey(kLinkedGoogleAccountKey));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // JSON numbers read as doubles, so isDouble() accepts a whole-number linkedAt too.
    if (!o.value("email").isString() || !o.value("linkedAt").isDouble() || !o.value("enabledScopes").isArray())
        return std::nullopt;
    // These two may be missing, but one that is present and not a string, null included, voids the
    // record.
    for (const char *optional : {"name", "picture"})
        if (o.contains(optional) && !o.value(optional).isString())
            return std::nullopt;
    QStringList scopes;
    for (const QJsonValue &v : o.value("enabledScopes").toArray()) {
        // One scope that is not a string voids the whole record instead of being skipped.
        if (!v.isString())
            return std::nullopt;
        scopes << v.toString();
    }
    return scopes;
}

// Empty when the configuration has no scope with this id; hasGoogleCalendar() then answers false.
QString calendarScope()
{
    for (const GoogleScope &s : Config::googleScopes())
        if (s.id == QLatin1String("calendar"))
            return s.scope;
    return {};
}

// Both halves of one fetch, joined on the main thread.
struct FetchJoin {
    CalendarService::Completion completion;
    // Unset means the half has not arrived yet; an empty list means it arrived with no events.
    std::optional<QList<CalendarEvent>> local;
    std::optional<QList<CalendarEvent>> google;

    void finishIfDone()
    {
        if (!local || !google || !completion)
            return;
        // Local events go in first and the sort is stable, so on equal starts they stay ahead of
        // Google's.
        QList<CalendarEvent> all = *local + *google;
        std::stable_sort(all.begin(), all.end(),
                         [](const CalendarEvent &a, const CalendarEvent &b) { return a.startDate < b.startDate; });
        // Taken out and cleared before the call, so a further finishIfDone() finds no completion
        // and the caller is answered once.
        auto done = std::move(completion);
        completion = nullptr;
        done(all);
    }
};
} // namespace

CalendarService::CalendarService(CalendarStore &store)
    : m_store(store)
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.calendar")))
{
    hasCalendarAccess = m_store.authorizationStatus() == PermissionStatus::authorized;
}

void CalendarService::requestCalendarAccess(std::function<void(bool granted)> done)
{
    Permissions &permissions = Permissions::shared();
    const int status = permissions.status(PermissionKind::calendar);
    if (status == PermissionStatus::authorized) {
        hasCalendarAccess = true;
        if (done)
            done(true);
        return;
    }
    // The question was already answered, so only the settings can change it: `done` is not run and
    // the flag stays as it is.
    if (status != PermissionStatus::notDetermined) {
        SettingsPaneOpener::shared().open(
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"));
        return;
    }
    permissions.requestAccess(PermissionKind::calendar, [this, done = std::move(done)](bool granted) {
        Dispatch::main([this, granted, done] {
            hasCalendarAccess = granted;
            if (done)
                done(granted);
            Logger::shared().log(QStringLiteral("Calendar"), LogLevel::info,
                QStringLiteral("📅 Calendar access: ") + (granted ? QStringLiteral("granted") : QStringLiteral("denied")));
        });
    });
}

void CalendarService::fetchEvents(Completion completion)
{
    const QDateTime now = Scheduler::shared().now().toLocalTime();
    const QDateTime start(now.date(), QTime(0, 0), Qt::LocalTime);
    // The end is the next date's midnight, not 24 hours later, so a day of 23 or 25 hours at a
    // clock change is covered exactly.
    fetchEvents(start, QDateTime(now.date().addDays(1), QTime(0, 0), Qt::LocalTime), std::move(completion));
}

void CalendarService::fetchEvents(const QDateTime &from, const QDateTime &to, Completion completion)
{
    auto join = std::make_shared<FetchJoin>();
    join->completion = std::move(completion);
    // Filled before either fetch starts, so the join waits for the local half alone.
    if (!hasGoogleCalendar())
        join->google = QList<CalendarEvent>();
    fetchLocalEvents(from, to, [join](QList<CalendarEvent> events) {
        join->local = std::move(events);
        join->finishIfDone();
    });
    if (!join->google) {
        fetchGoogleEvents(from, to, [join](QList<CalendarEvent> events) {
            // The join is shared with the local half's callback, so the reply is moved to the main
            // thread before it is stored.
            Dispatch::main([join, events = std::move(events)]() mutable {
                join->google = std::move(events);
                join->finishIfDone();
            });
        });
    }
}

bool CalendarService::hasGoogleCalendar() const
{
    const std::optional<QStringList> scopes = linkedAccountScopes();
    const QString wanted = calendarScope();
    return scopes && !wanted.isEmpty() && scopes->contains(wanted, Qt::CaseSensitive);
}

void CalendarService::fetchLocalEvents(const QDateTime &from, const QDateTime &to,
                                       std::function<void(QList<CalendarEvent>)> completion)
{
    if (!hasCalendarAccess) {
        log(LogLevel::warning, QStringLiteral("⚠️ No calendar access for local events"));
        // The empty answer must still be given, or the join would wait for the local half forever.
        Dispatch::main([completion = std::move(completion)] { completion({}); });
        return;
    }
    // The store reads files: never on the main thread.
    m_queue->async([&store = m_store, from, to, completion = std::move(completion)] {
        QList<CalendarEvent> events;
        for (const CalendarStore::Event &e : store.events(from, to, store.calendars()))
            events << localEvent(e);
        Dispatch::main([completion, events = std::move(events)] { completion(events); });
    });
}

CalendarEvent CalendarService::localEvent(const CalendarStore::Event &e)
{
    CalendarEvent event;
    // An event without an identifier gets a new one on every fetch, so its id can't be used to
    // match it across fetches.
    event.id = e.eventIdentifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                           : e.eventIdentifier;
    // Only a missing title is replaced; an empty one stays empty.
    event.title = e.title.value_or(QStringLiteral("Untitled"));
    event.startDate = e.startDate;
    event.endDate = e.endDate;
    event.isAllDay = e.isAllDay;
    event.location = e.location;
    event.notes = e.notes;
    event.calendarName = e.calendar ? e.calendar->title : QStringLiteral("Calendar");
    event.source = CalendarEvent::CalendarSource::local;
    event.color = e.calendar && e.calendar->color.isValid() ? e.calendar->color : QColor(Qt::blue);
    return event;
}
