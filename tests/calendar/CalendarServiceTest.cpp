/*
 * Checks how CalendarService merges events from a device calendar store with events fetched over
 * HTTP from a Google backend, using fakes for both sides. A typical test writes a linked account
 * into the defaults, loads the store and the backend reply, runs a fetch, and inspects the merged
 * list, the recorded requests or the log. Results arrive through a callback, so the tests wait for
 * it before they assert. Either half can be missing or fail without losing the other.
 */
#include "calendar/CalendarService.h"
#include "calendar/CalendarFixture.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "platform/Permissions.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kFullScope = "https://www.googleapis.com/auth/calendar";

class CalendarServiceTest : public CalendarFixture {
protected:
    // The base fixture goes first. The service is built over a reference to the store, so the
    // store must exist before it and outlive it. Access is switched on by hand, so tests start
    // with the local half enabled whatever status the fake reports.
    void SetUp() override
    {
        CalendarFixture::SetUp();
        store = std::make_unique<FakeCalendarStore>();
        calendar = std::make_unique<CalendarService>(*store);
        backend = std::make_unique<FakeBackend>();
        service().hasCalendarAccess = true;
        store->setCalendars({work});
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp, so the service is gone before the store
        // it reads from.
        backend.reset();
        calendar.reset();
        store.reset();
        CalendarFixture::TearDown();
    }

    CalendarService &service() { return *calendar; }

    // Gives an empty string when the configuration has no "calendar" entry, which makes the
    // comparison with kFullScope fail instead of passing unnoticed.
    static QString calendarScope()
    {
        for (const GoogleScope &s : Config::googleScopes())
            if (s.id == "calendar")
                return s.scope;
        return {};
    }

    // Stores the account as JSON bytes, not as a string. The type matters: the service ignores the
    // same JSON when it is saved as text. Each call replaces the account linked before.
    void linkGoogle(const QJsonArray &scopes)
    {
        const QJsonObject account{{"email", "me@example.com"}, {"linkedAt", 789000000.5}, {"enabledScopes", scopes}};
        defaults.set("linkedGoogleAccount", QVariant(QJsonDocument(account).toJson(QJsonDocument::Compact)));
    }

    // Shared between the test and the callback, so a callback that arrives after the test stopped
    // waiting still writes to live memory. Counting calls, rather than setting a flag, lets a
    // double callback show up.
    struct Outcome {
        QList<CalendarEvent> events;
        int calls = 0;
        bool onMain = false;
    };
    // Returns at once, normally before the callback has run; the caller has to wait on calls
    // before reading events.
    std::shared_ptr<Outcome> fetch(const QDateTime &from, const QDateTime &to)
    {
        auto outcome = std::make_shared<Outcome>();
        service().fetchEvents(from, to, [outcome](const QList<CalendarEvent> &events) {
            outcome->events = events;
            outcome->onMain = Dispatch::isMainThread();
            ++outcome->calls;
        });
        return outcome;
    }
    // Waits for the first callback, then drains the main queue so that a wrongly queued second one
    // is counted before the check for exactly one. It uses EXPECT because ASSERT cannot be used in
    // a function that returns a value; on a timeout the failure is recorded and the list comes
    // back empty.
    QList<CalendarEvent> fetchAndWait(const QDateTime &from, const QDateTime &to)
    {
        auto outcome = fetch(from, to);
        EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }));
        drainMainQueue();
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMain);
        return outcome->events;
    }
    static QStringList ids(const QList<CalendarEvent> &events)
    {
        QStringList out;
        for (const CalendarEvent &e : events)
            out << e.id;
        return out;
    }
    // The times go in as given, so a test can choose between a UTC "Z" and an explicit offset. The
    // id doubles as the title.
    static QJsonObject google(const QString &id, const QString &start, const QString &end)
    {
        return QJsonObject{{"id", id}, {"summary", id}, {"start", QJsonObject{{"dateTime", start}}},
                           {"end", QJsonObject{{"dateTime", end}}}};
    }

    CalendarStore::Calendar work{"work", "Work", QColor("#ff8800")};
    std::unique_ptr<FakeCalendarStore> store;
    std::unique_ptr<CalendarService> calendar;
    std::unique_ptr<FakeBackend> backend;
};
} // namespace

TEST_F(CalendarServiceTest, HasGoogleCalendarOnlyWithTheFullScope)
{
    // Ties the literal used below to the scope the configuration really holds; if they drifted
    // apart, the cases would test the wrong string.
    ASSERT_EQ(calendarScope(), kFullScope);
    EXPECT_FALSE(service().hasGoogleCalendar()) << "no account";
    // The near misses show that the match is exact: ".readonly" and ".events" both begin with the
    // full scope, so a prefix or substring test would wrongly accept them.
    const struct {
        const char *name;
        QJsonArray scopes;
        bool expected;
    } cases[] = {
        {"full scope", {"openid", kFullScope}, true},
        {"read-only scope", {kFullScope + ".readonly"}, false},
        {"events scope", {kFullScope + ".events"}, false},
        {"scope with a blank", {kFullScope + " "}, false},
        {"upper case", {kFullScope.toUpper()}, false},
        {"no scopes", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        linkGoogle(c.scopes);
        EXPECT_EQ(service().hasGoogleCalendar(), c.expected);
    }
    defaults.set("linkedGoogleAccount", QVariant(QJsonDocument(QJsonObject{{"email", "me@example.com"}, {"linkedAt", 1.0}})
                                                     .toJson()));
    EXPECT_FALSE(service().hasGoogleCalendar()) << "no enabledScopes";
    // This account would qualify by its content, since it lists the full scope. Only its storage
    // as a string, not bytes, makes the answer false.
    defaults.setString("linkedGoogleAccount", QString::fromUtf8(QJsonDocument(QJsonObject{
        {"email", "me@example.com"}, {"linkedAt", 1.0}, {"enabledScopes", QJsonArray{kFullScope}}}).toJson()));
    EXPECT_FALSE(service().hasGoogleCalendar()) << "stored as text, not data";
}

TEST_F(CalendarServiceTest, JoinsBothHalvesLocalFirstOnTiesAndKeepsDuplicates)
{
    linkGoogle({kFullScope});
    // Given out of order on purpose, so the expected result proves the sorting. The two 09:00
    // events also check that ties keep the order of the store.
    store->setEvents({
        FakeCalendarStore::event("l-late", "Late", local(2026, 1, 5, 15), local(2026, 1, 5, 16), work),
        FakeCalendarStore::event("l-nine-a", "Review", local(2026, 1, 5, 9), local(2026, 1, 5, 10), work),
        FakeCalendarStore::event("l-nine-b", "Sync", local(2026, 1, 5, 9), local(2026, 1, 5, 9, 30), work),
    });
    // 08:00 and 09:00 Berlin; the second is the same meeting as a local one.
    backend->googleCalendarEvents({google("g-nine", "2026-01-05T08:00:00Z", "2026-01-05T09:00:00Z"),
                                   google("g-eight", "2026-01-05T07:00:00Z", "2026-01-05T07:30:00Z"),
                                   google("l-nine-a", "2026-01-05T09:00:00+01:00", "2026-01-05T10:00:00+01:00")});

    const QList<CalendarEvent> events = fetchAndWait(local(2026, 1, 5), local(2026, 1, 6));
    // Sorted by start with ties left in place, local before Google. In Berlin time g-eight is
    // 08:00; four events start at 09:00, the two local ones and then g-nine and the Google
    // l-nine-a in reply order; l-late at 15:00 ends the list. The repeated id is not merged, and
    // the sources at positions 1 and 4 tell the two apart.
    EXPECT_EQ(ids(events), (QStringList{"g-eight", "l-nine-a", "l-nine-b", "g-nine", "l-nine-a", "l-late"}));
    EXPECT_EQ(events[1].source, CalendarEvent::CalendarSource::local);
    EXPECT_EQ(events[4].source, CalendarEvent::CalendarSource::google);
    // The store is read away from the main thread, although the callback is delivered on it.
    EXPECT_FALSE(store->readOnMainThread());

    const QList<CapturedRequest> requests = backend->googleCalendarRequests();
    ASSERT_EQ(requests.size(), 1);
    const CapturedRequest &r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_TRUE(r.header("Authorization").isEmpty()) << "signed out";
    const QJsonObject body = r.json();
    // The exact count makes the test fail if another field is ever sent along with these three.
    EXPECT_EQ(body.size(), 3);
    EXPECT_EQ(body.value("device_user_id").toString(), DeviceIdManager::shared().deviceId());
    // Local midnight converted to UTC: Berlin is one hour ahead in January, so 5 January 00:00
    // becomes 4 January 23:00.
    EXPECT_EQ(body.value("start_date").toString(), "2026-01-04T23:00:00Z");
    EXPECT_EQ(body.value("end_date").toString(), "2026-01-05T23:00:00Z");
}

TEST_F(CalendarServiceTest, GoogleRequestCarriesTheSignedInToken)
{
    User user{"uid-1", "me@example.com", "id-token-123", "refresh", "3600"};
    ASSERT_TRUE(FirebaseAuthService::shared().setCurrentUser(user));
    linkGoogle({kFullScope});
    fetchAndWait(local(2026, 1, 5), local(2026, 1, 6));
    // Signs out before the assertions because a failed ASSERT leaves the test at once, and the
    // shared auth service would then stay signed in. The fetch has already finished, so its
    // request is recorded.
    FirebaseAuthService::shared().signOut();
    ASSERT_EQ(backend->googleCalendarRequests().size(), 1);
    EXPECT_EQ(backend->googleCalendarRequests()[0].header("Authorization"), "Bearer id-token-123");
}

TEST_F(CalendarServiceTest, WithoutAccessTheLocalHalfIsEmptyAndGoogleStillRuns)
{
    service().hasCalendarAccess = false;
    linkGoogle({kFullScope});
    store->setEvents({FakeCalendarStore::event("l1", "Local", local(2026, 1, 5, 9), local(2026, 1, 5, 10), work)});
    backend->googleCalendarEvents({google("g1", "2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z")});
    EXPECT_EQ(ids(fetchAndWait(local(2026, 1, 5), local(2026, 1, 6))), QStringList{"g1"});
    // No range was asked for, so the store was not queried at all, rather than queried and its
    // events dropped.
    EXPECT_TRUE(store->ranges().isEmpty());
    EXPECT_TRUE(logLines().contains("⚠️ No calendar access for local events"));
}

TEST_F(CalendarServiceTest, GoogleFailuresLeaveTheLocalHalf)
{
    linkGoogle({kFullScope});
    store->setEvents({FakeCalendarStore::event("l1", "Local", local(2026, 1, 5, 9), local(2026, 1, 5, 10), work)});
    // An HTML page and a JSON object holding only an error both end in the parse failure line,
    // whereas an empty body has a line of its own. In each case the local event must survive.
    const struct {
        const char *name;
        FakeReply reply;
        QString line;
    } cases[] = {
        {"html 404", FakeBackend::htmlErrorPage(404), "❌ Failed to parse Google Calendar events JSON"},
        {"json error status", FakeReply::json({{"error", "unauthorized"}}, 401), "❌ Failed to parse Google Calendar events JSON"},
        {"empty body", FakeReply::text("", 200), "❌ No data from Google Calendar API"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases expect the same line, so without clearing, the second could pass on
        // what the first one logged.
        Logger::shared().clear();
        backend->googleCalendarReply(c.reply);
        EXPECT_EQ(ids(fetchAndWait(local(2026, 1, 5), local(2026, 1, 6))), QStringList{"l1"});
        EXPECT_TRUE(logLines().contains(c.line)) << logLines().join("\n").toStdString();
    }
    Logger::shared().clear();
    // Comes last because no reply can be served afterwards. This covers a failed connection, as
    // opposed to a bad answer.
    backend->peer().stop();
    EXPECT_EQ(ids(fetchAndWait(local(2026, 1, 5), local(2026, 1, 6))), QStringList{"l1"});
    // Matched by prefix because the rest of the line is the error text, which can vary.
    const QStringList lines = logLines().filter("❌ Google Calendar network error: ");
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(CalendarServiceTest, TheReplyTextIsNeverLogged)
{
    linkGoogle({kFullScope});
    QJsonObject e = google("g1", "2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z");
    // Marker values in fields that would be private in real data; the searches below look for them
    // in every logged line, not just the response line.
    e.insert("dialInInfo", "PIN 987654");
    e.insert("attendees", QJsonArray{QJsonObject{{"email", "secret.person@example.com"}}});
    backend->googleCalendarEvents({e});
    fetchAndWait(local(2026, 1, 5), local(2026, 1, 6));
    const QStringList lines = logLines();
    const QStringList response = lines.filter("📅 Google Calendar response: ");
    ASSERT_EQ(response.size(), 1);
    EXPECT_TRUE(response[0].startsWith("📅 Google Calendar response: status 200, ")) << response[0].toStdString();
    EXPECT_TRUE(response[0].endsWith(" bytes"));
    EXPECT_TRUE(lines.filter("secret.person").isEmpty());
    EXPECT_TRUE(lines.filter("987654").isEmpty());
    EXPECT_TRUE(lines.contains("📅 Parsing 1 Google Calendar events"));
    EXPECT_TRUE(lines.contains("📅 Successfully parsed 1 Google Calendar events"));
}

TEST_F(CalendarServiceTest, NoGoogleAccountMeansNoRequest)
{
    // An account is linked here, but its read-only scope does not qualify, so the Google half is
    // skipped before anything is sent.
    linkGoogle({kFullScope + ".readonly"});
    EXPECT_TRUE(fetchAndWait(local(2026, 1, 5), local(2026, 1, 6)).isEmpty());
    EXPECT_TRUE(backend->googleCalendarRequests().isEmpty());
}

TEST_F(CalendarServiceTest, TodayIsTheDayHoldingTheMoment)
{
    // The comment and the sum imply a clock starting at 09:00:00: adding 14 h 59 min 30 s gives
    // 23:59:30. So close to midnight, a range that slipped into the next day would show.
    clock->advance((14 * 60 + 59) * 60 + 30); // 23:59:30
    auto outcome = std::make_shared<int>(0);
    service().fetchEvents([outcome](const QList<CalendarEvent> &) { ++*outcome; });
    ASSERT_TRUE(waitUntil([&] { return *outcome > 0; }));
    ASSERT_EQ(store->ranges().size(), 1);
    // The range runs from local midnight to the next local midnight, not from the current moment.
    EXPECT_EQ(store->ranges()[0].first, local(2026, 1, 5));
    EXPECT_EQ(store->ranges()[0].second, local(2026, 1, 6));
}

TEST_F(CalendarServiceTest, LocalEventsFillTheirDefaults)
{
    // An invalid colour stands for a calendar without one. The calendar's name is still used, and
    // only the colour falls back to blue.
    CalendarStore::Calendar plain{"plain", "Plain", QColor()};
    store->setCalendars({work, plain});
    // The three events start at 00:00, 10:00 and 12:00, so after sorting they keep positions 0, 1
    // and 2. The middle one has no id, title or calendar and so needs every fallback.
    CalendarStore::Event allDay = FakeCalendarStore::event("a", "Holiday", local(2026, 1, 5), local(2026, 1, 6), work);
    allDay.isAllDay = true;
    allDay.location = "Home";
    allDay.notes = "Bring snacks";
    store->setEvents({allDay,
                      FakeCalendarStore::event("", "", local(2026, 1, 5, 10), local(2026, 1, 5, 11)),
                      FakeCalendarStore::event("c", "Colourless", local(2026, 1, 5, 12), local(2026, 1, 5, 13), plain)});
    const QList<CalendarEvent> first = fetchAndWait(local(2026, 1, 5), local(2026, 1, 6));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0].id, "a");
    EXPECT_TRUE(first[0].isAllDay);
    EXPECT_EQ(first[0].startDate, local(2026, 1, 5));
    EXPECT_EQ(first[0].endDate, local(2026, 1, 6));
    EXPECT_EQ(first[0].timeString(), "All day");
    EXPECT_EQ(first[0].calendarName, "Work");
    EXPECT_EQ(first[0].color, QColor("#ff8800"));
    EXPECT_EQ(first[0].location, "Home");
    EXPECT_EQ(first[0].notes, "Bring snacks");
    EXPECT_EQ(first[0].source, CalendarEvent::CalendarSource::local);
    // One check for three absences: it fails if there is a meeting link, an organizer or any
    // attendee.
    EXPECT_FALSE(first[0].meetingLink || first[0].organizer || !first[0].attendees.isEmpty());

    EXPECT_EQ(first[1].title, "Untitled");
    EXPECT_EQ(first[1].calendarName, "Calendar");
    EXPECT_EQ(first[1].color, QColor(Qt::blue));
    EXPECT_FALSE(first[1].id.isEmpty());
    EXPECT_EQ(first[2].calendarName, "Plain");
    EXPECT_EQ(first[2].color, QColor(Qt::blue));

    const QList<CalendarEvent> second = fetchAndWait(local(2026, 1, 5), local(2026, 1, 6));
    // Such generated ids cannot be used to recognise the same event across two fetches.
    EXPECT_NE(second[1].id, first[1].id) << "an event without id gets a new one on every fetch";
}

TEST_F(CalendarServiceTest, OverlappingFetchesKeepTheirOwnResults)
{
    linkGoogle({kFullScope});
    backend->googleCalendarEvents({google("slow", "2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z")}, 0.4);
    auto first = fetch(local(2026, 1, 5), local(2026, 1, 6));
    // The first request must have reached the backend before the reply is swapped, or it could be
    // answered with "fast" as well.
    ASSERT_TRUE(backend->peer().waitForRequests(1, "/google/calendar/events"));
    backend->googleCalendarEvents({google("fast", "2026-01-05T12:00:00Z", "2026-01-05T13:00:00Z")});
    auto second = fetch(local(2026, 1, 5), local(2026, 1, 6));
    // The later fetch finishes first because the earlier reply is held back by 0.4. Each callback
    // must still get its own events, which would fail if fetches shared one result buffer.
    ASSERT_TRUE(waitUntil([&] { return second->calls == 1; }));
    EXPECT_EQ(first->calls, 0) << "the main thread kept running while the first reply was under way";
    ASSERT_TRUE(waitUntil([&] { return first->calls == 1; }));
    EXPECT_EQ(ids(first->events), QStringList{"slow"});
    EXPECT_EQ(ids(second->events), QStringList{"fast"});
}

// Two services side by side: each takes its access from the store it was given and reads only it.
TEST_F(CalendarServiceTest, EachServiceReadsTheStoreItWasGiven)
{
    FakeCalendarStore other;
    other.setStatus(PermissionStatus::denied);
    // The access flag is already set right after construction: false with a denied store, true for
    // the service built once the status is authorized.
    EXPECT_FALSE(CalendarService(other).hasCalendarAccess);
    other.setStatus(PermissionStatus::authorized);
    other.setCalendars({work});
    other.setEvents({FakeCalendarStore::event("o1", "Other", local(2026, 1, 5, 9), local(2026, 1, 5, 10), work)});
    store->setEvents({FakeCalendarStore::event("l1", "Mine", local(2026, 1, 5, 9), local(2026, 1, 5, 10), work)});
    CalendarService second(other);
    EXPECT_TRUE(second.hasCalendarAccess);

    EXPECT_EQ(ids(fetchAndWait(local(2026, 1, 5), local(2026, 1, 6))), QStringList{"l1"});
    // Checked before the second service fetches, so a read of the wrong store cannot be hidden by
    // a legitimate one.
    EXPECT_EQ(other.ranges().size(), 0);
    QList<CalendarEvent> fromSecond;
    bool done = false;
    second.fetchEvents(local(2026, 1, 5), local(2026, 1, 6), [&](const QList<CalendarEvent> &events) {
        fromSecond = events;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(fromSecond), QStringList{"o1"});
    // Still the single range from the first service's fetch; the second service added none.
    EXPECT_EQ(store->ranges().size(), 1);
}
