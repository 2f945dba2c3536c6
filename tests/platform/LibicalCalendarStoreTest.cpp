/*
 * Checks the events and calendars read from .ics files under a temporary folder, where each
 * subfolder is one calendar. The fixture sets the local zone to Berlin, empties the shared log and
 * wraps event text into complete files; most tests then call read, which lists the calendars and
 * asks the store for their events in a time range. Results are compared in order, by instant and
 * by an id made of the UID and the occurrence's start. Input that is skipped or cut short is
 * checked through the log, and the last test covers the access request.
 */
#include "platform/LibicalCalendarStore.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "support/FakePermissions.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {
// Zone rules travel inside the file. Standard time (-0500) starts on the first Sunday of November
// and summer time (-0400) on the second Sunday of March, so 09:00 on 5 January is 14:00 UTC.
const char *kNewYork = R"(BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:STANDARD
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE
)";

// Summer time (+0200) ends on the last Sunday of October: 09:00 is 07:00 UTC on 12 October 2026
// and 08:00 UTC on 26 October.
const char *kBerlin = R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
)";

class LibicalCalendarStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has read; without this call it could go on using the old
        // one after the variable changes.
        tzset();
        // The log is shared by the whole process, and tests count its lines, so leftovers from an
        // earlier test would spoil the counts.
        Logger::shared().clear();
    }
    void TearDown() override
    {
        // An empty saved value is taken as "was not set". Putting back an empty TZ instead could
        // make the C library use UTC for the tests that follow.
        if (m_previousTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previousTz);
        tzset();
    }

    // Writes <calendar>/<file> with the events wrapped in a VCALENDAR carrying `header` lines.
    void write(const QString &calendar, const QString &file, const QString &events, const QString &header = {})
    {
        // Callers write plain \n and the whole text is turned into the CRLF line ends iCalendar
        // uses. Header and events must each end in a newline, or their last line would run into
        // the next one. The header comes first, so a VTIMEZONE stands ahead of the events that
        // name it.
        writeRaw(calendar, file, QString("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n" + header + events + "END:VCALENDAR\n")
                                     .replace("\n", "\r\n").toUtf8());
    }
    // Writes the bytes as given, for content that is not a calendar. Opening for writing
    // truncates, so a second write to the same name replaces the file.
    void writeRaw(const QString &calendar, const QString &file, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/" + calendar));
        QFile f(dir.path() + "/" + calendar + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QString vevent(const QString &uid, const QString &body)
    {
        return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20260101T000000Z\n" + body + "END:VEVENT\n";
    }
    // Lists the calendars anew on each call, so folders and titles changed between two reads are
    // taken into account.
    QList<CalendarStore::Event> read(const QDateTime &from, const QDateTime &to)
    {
        return store.events(from, to, store.calendars());
    }
    // Local means Berlin here, set in SetUp: local(2026, 1, 5) is 23:00 UTC on 4 January.
    static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    }
    static QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    }
    static QStringList logLines()
    {
        QStringList lines;
        for (const LogEntry &e : Logger::shared().getEntries())
            lines << e.message;
        return lines;
    }

    // Must be declared before the store, whose initializer uses its path; members are built in
    // order of declaration.
    QTemporaryDir dir;
    LibicalCalendarStore store{dir.path()};

private:
    QByteArray m_previousTz;
};
} // namespace

TEST_F(LibicalCalendarStoreTest, CalendarsTakeTheirTitleAndColourFromTheFiles)
{
    write("work", "a.ics", vevent("w1", "DTSTART:20260105T090000Z\n"), "NAME:Work stuff\nCOLOR:turquoise\n");
    // Eight digits are read with alpha last: ff, 88, 00 and then 80 as alpha. QColor's own text
    // form puts alpha first, so handing it the string unchanged would give another colour.
    write("home", "a.ics", vevent("h1", "DTSTART:20260105T090000Z\n"),
          "X-WR-CALNAME:Home\nX-APPLE-CALENDAR-COLOR:#FF880080\n");
    write("plain", "a.ics", vevent("p1", "DTSTART:20260105T090000Z\n"));
    write("hex", "b.ics", vevent("x1", "DTSTART:20260105T090000Z\n"), "COLOR:#1BADF8\n");
    // A folder without files still counts as a calendar and takes its title from the folder name.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/empty"));

    const QList<CalendarStore::Calendar> calendars = store.calendars();
    // Asserted, not just expected, because the loop below indexes five elements.
    ASSERT_EQ(calendars.size(), 5);
    const struct {
        QString identifier;
        QString title;
        QColor color;
    } expected[] = {
        {"empty", "empty", QColor()},
        {"hex", "hex", QColor("#1badf8")},
        {"home", "Home", QColor(0xff, 0x88, 0x00, 0x80)},
        {"plain", "plain", QColor()},
        {"work", "Work stuff", QColor("turquoise")},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].identifier.toStdString());
        EXPECT_EQ(calendars[i].identifier, expected[i].identifier);
        EXPECT_EQ(calendars[i].title, expected[i].title);
        EXPECT_EQ(calendars[i].color, expected[i].color);
    }
}

TEST_F(LibicalCalendarStoreTest, WeeklyRuleWithExdateAcrossTheDstChange)
{
    // Mondays 09:00 Berlin; summer time ends on 25 October 2026; 19 October is cancelled.
    write("work", "weekly.ics",
          vevent("weekly", "SUMMARY:Planning\nDTSTART;TZID=Europe/Berlin:20261012T090000\n"
                           "DTEND;TZID=Europe/Berlin:20261012T100000\nRRULE:FREQ=WEEKLY;BYDAY=MO\n"
                           "EXDATE;TZID=Europe/Berlin:20261019T090000\n"),
          kBerlin);
    // The range ends at midnight starting Monday 9 November, so that day's meeting is outside. Of
    // 12, 19 and 26 October and 2 November, the EXDATE removes the 19th and three remain.
    const QList<CalendarStore::Event> events = read(local(2026, 10, 12), local(2026, 11, 9));
    QList<QDateTime> starts;
    QStringList ids;
    for (const CalendarStore::Event &e : events) {
        starts << e.startDate;
        ids << e.eventIdentifier;
        EXPECT_EQ(e.startDate.secsTo(e.endDate), 3600);
        EXPECT_EQ(e.startDate.toLocalTime().time(), QTime(9, 0)) << "wall clock kept across the change";
        EXPECT_EQ(e.title, "Planning");
        EXPECT_FALSE(e.isAllDay);
    }
    EXPECT_EQ(starts, (QList<QDateTime>{utc(2026, 10, 12, 7), utc(2026, 10, 26, 8), utc(2026, 11, 2, 8)}));
    // The start inside the id is in UTC, so it moves from 07 to 08 with the clock change although
    // the local time stays 09:00.
    EXPECT_EQ(ids, (QStringList{"weekly/20261012T070000Z", "weekly/20261026T080000Z", "weekly/20261102T080000Z"}));
}

TEST_F(LibicalCalendarStoreTest, AllDayEventOverTwoDays)
{
    // An all-day DTEND is the first day no longer covered: the trip ends on the 7th and takes up
    // the 5th and 6th.
    write("home", "trip.ics",
          vevent("trip", "SUMMARY:Trip\nDTSTART;VALUE=DATE:20260105\nDTEND;VALUE=DATE:20260107\n") +
              vevent("day", "SUMMARY:Holiday\nDTSTART;VALUE=DATE:20260106\n"));
    // Only 6 January is asked for. The trip began the day before but overlaps, and it comes back
    // with its full dates, not cut to the range.
    const QList<CalendarStore::Event> events = read(local(2026, 1, 6), local(2026, 1, 7));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].title, "Trip");
    EXPECT_TRUE(events[0].isAllDay);
    EXPECT_EQ(events[0].startDate, local(2026, 1, 5));
    EXPECT_EQ(events[0].endDate, local(2026, 1, 7));
    // All-day ids carry a bare date, with no time and no zone.
    EXPECT_EQ(events[0].eventIdentifier, "trip/20260105");
    EXPECT_EQ(events[1].title, "Holiday");
    EXPECT_EQ(events[1].endDate, local(2026, 1, 7)) << "a date without end lasts one day";
    EXPECT_TRUE(read(local(2026, 1, 7), local(2026, 1, 8)).isEmpty()) << "the end is exclusive";
}

TEST_F(LibicalCalendarStoreTest, ZonedFloatingAndUtcTimes)
{
    // Three ways to give a time: with a TZID, with neither zone nor Z (taken as local, so 12:00 in
    // Berlin) and with a Z for UTC. The backslashes before the comma, n and semicolon are
    // iCalendar text escapes that must be undone on reading.
    write("work", "zones.ics",
          vevent("ny", "SUMMARY:New York\nDTSTART;TZID=America/New_York:20260105T090000\n"
                       "DTEND;TZID=America/New_York:20260105T093000\nLOCATION:NYC\\, 5th Ave\n"
                       "DESCRIPTION:Notes\\nhere\\; more\n") +
              vevent("float", "SUMMARY:Floating\nDTSTART:20260105T120000\nDURATION:PT45M\n") +
              vevent("z", "DTSTART:20260105T080000Z\nDTEND:20260105T083000Z\n"),
          kNewYork);
    // Sorted by instant, not by the written hour: 08:00 UTC, then 12:00 in Berlin (11:00 UTC),
    // then 09:00 in New York (14:00 UTC).
    const QList<CalendarStore::Event> events = read(local(2026, 1, 5), local(2026, 1, 6));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].eventIdentifier, "z/20260105T080000Z");
    // A missing SUMMARY is no value at all, not an empty title.
    EXPECT_FALSE(events[0].title.has_value());
    EXPECT_EQ(events[1].title, "Floating");
    EXPECT_EQ(events[1].startDate, local(2026, 1, 5, 12));
    EXPECT_EQ(events[1].endDate, local(2026, 1, 5, 12, 45));
    EXPECT_EQ(events[2].title, "New York");
    EXPECT_EQ(events[2].startDate, utc(2026, 1, 5, 14));
    EXPECT_EQ(events[2].endDate, utc(2026, 1, 5, 14, 30));
    EXPECT_EQ(events[2].location, "NYC, 5th Ave");
    EXPECT_EQ(events[2].notes, "Notes\nhere; more");
    ASSERT_TRUE(events[2].calendar.has_value());
    EXPECT_EQ(events[2].calendar->identifier, "work");
}

TEST_F(LibicalCalendarStoreTest, OccurrencesHaveTheirOwnIdsAndChangedOnesReplaceThem)
{
    // The second event shares the UID, and its RECURRENCE-ID names the occurrence it replaces, the
    // one of 6 January at 08:00. It must take that place and not appear as a fifth event.
    write("work", "daily.ics",
          vevent("daily", "SUMMARY:Standup\nDTSTART:20260105T080000Z\nDTEND:20260105T081500Z\n"
                          "RRULE:FREQ=DAILY;COUNT=4\n") +
              vevent("daily", "SUMMARY:Standup (moved)\nRECURRENCE-ID:20260106T080000Z\n"
                              "DTSTART:20260106T100000Z\nDTEND:20260106T101500Z\n"));
    const QList<CalendarStore::Event> events = read(local(2026, 1, 1), local(2026, 1, 31));
    QStringList ids;
    QStringList titles;
    for (const CalendarStore::Event &e : events) {
        ids << e.eventIdentifier;
        titles << e.title.value_or("");
    }
    // The moved occurrence keeps the id of its original start, 08:00, although it now begins at
    // 10:00. The id therefore stays the same when an occurrence is moved.
    EXPECT_EQ(ids, (QStringList{"daily/20260105T080000Z", "daily/20260106T080000Z", "daily/20260107T080000Z",
                                "daily/20260108T080000Z"}));
    EXPECT_EQ(titles, (QStringList{"Standup", "Standup (moved)", "Standup", "Standup"}));
    EXPECT_EQ(events[1].startDate, utc(2026, 1, 6, 10));
}

TEST_F(LibicalCalendarStoreTest, BadFilesAreSkippedAndTheOthersStillRead)
{
    write("work", "a-good.ics", vevent("good", "SUMMARY:Good\nDTSTART:20260105T080000Z\n"));
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first one.
    writeRaw("work", "b-garbage.ics", QByteArray("\x89PNG\r\n\x1a\n\0\0\0binary", 17));
    writeRaw("work", "c-truncated.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:t\r\nDTSTART:2026010");
    // One byte over the limit, the smallest size that must be refused.
    writeRaw("work", "d-huge.ics", QByteArray(LibicalCalendarStore::maxFileSize + 1, 'A'));
    writeRaw("work", "e-text.ics", "just some words");
    write("work", "f-good.ics", vevent("good2", "SUMMARY:Also good\nDTSTART:20260105T090000Z\n"));
    QStringList ids;
    for (const CalendarStore::Event &e : read(local(2026, 1, 5), local(2026, 1, 6)))
        ids << e.eventIdentifier;
    EXPECT_EQ(ids, (QStringList{"good/20260105T080000Z", "good2/20260105T090000Z"}));
    const QStringList skipped = logLines().filter("⚠️ Skipped calendar file ");
    // read goes through the files' folder for the calendars and again for the events, yet each bad
    // file must be reported exactly once.
    for (const char *name : {"b-garbage.ics", "c-truncated.ics", "d-huge.ics", "e-text.ics"})
        EXPECT_EQ(skipped.filter(name).size(), 1) << name;
    EXPECT_TRUE(skipped.filter("good").isEmpty());
}

TEST_F(LibicalCalendarStoreTest, EndlessAndDenseRulesStayBounded)
{
    // Three kinds of load: a rule with 26 years of occurrences before the range, one with about
    // 10,000 inside it, and one dense over decades. The first must be complete within the range,
    // the second is cut at the limit, and the third is left out whole.
    write("work", "endless.ics",
          vevent("endless", "SUMMARY:Daily since 2000\nDTSTART:20000103T080000Z\nRRULE:FREQ=DAILY\n") +
              vevent("minutely", "SUMMARY:Every minute\nDTSTART:20260105T000000Z\nRRULE:FREQ=MINUTELY\n") +
              vevent("secondly", "SUMMARY:Every second since 1990\nDTSTART:19900101T000000Z\nRRULE:FREQ=SECONDLY\n"));
    QElapsedTimer timer;
    timer.start();
    const QList<CalendarStore::Event> events = read(local(2026, 1, 5), local(2026, 1, 12));
    // Bounded by what is kept (checked below); the time is recorded beside the result.
    RecordProperty("read_ms", int(timer.elapsed()));
    int endless = 0;
    int minutely = 0;
    for (const CalendarStore::Event &e : events) {
        endless += e.eventIdentifier.startsWith("endless/");
        minutely += e.eventIdentifier.startsWith("minutely/");
        EXPECT_FALSE(e.eventIdentifier.startsWith("secondly/"));
    }
    // One a day at 08:00 UTC from 5 to 11 January. The thousands of earlier occurrences must not
    // use up the limit.
    EXPECT_EQ(endless, 7);
    EXPECT_EQ(minutely, LibicalCalendarStore::maxOccurrencesPerEvent);
    const QStringList lines = logLines();
    // The number is part of the expected text, while the count above goes by the constant, so a
    // changed limit means changing this line too.
    EXPECT_EQ(lines.filter("⚠️ Kept the first 1000 occurrences of an event in ").filter("endless.ics").size(), 1);
    EXPECT_EQ(lines.filter("⚠️ Skipped an event whose repetition is too dense").filter("endless.ics").size(), 1);
}

TEST_F(LibicalCalendarStoreTest, ChangedAndRemovedFilesAreReadAgain)
{
    write("work", "a.ics", vevent("a", "SUMMARY:Before\nDTSTART:20260105T080000Z\n"));
    // value(0) gives a default event when the list is empty, so a missing event fails the
    // comparison instead of reading out of range.
    ASSERT_EQ(read(local(2026, 1, 5), local(2026, 1, 6)).value(0).title, "Before");
    // The new title is longer, so the file differs in size as well and can be told apart even if
    // both writes get the same timestamp.
    write("work", "a.ics", vevent("a", "SUMMARY:After the change\nDTSTART:20260105T080000Z\n"));
    ASSERT_EQ(read(local(2026, 1, 5), local(2026, 1, 6)).value(0).title, "After the change");
    ASSERT_TRUE(QFile::remove(dir.path() + "/work/a.ics"));
    EXPECT_TRUE(read(local(2026, 1, 5), local(2026, 1, 6)).isEmpty());
}

TEST_F(LibicalCalendarStoreTest, EventsComeByCalendarTitleThenStartThenId)
{
    // Folder b is titled Alpha and folder a Beta, so title order runs against folder order.
    // Alpha's events come first although a1 starts two hours earlier, and b1 precedes b2 by id
    // because their starts are equal.
    write("b", "x.ics", vevent("b2", "DTSTART:20260105T090000Z\n") + vevent("b1", "DTSTART:20260105T090000Z\n"),
          "NAME:Alpha\n");
    write("a", "x.ics", vevent("a1", "DTSTART:20260105T070000Z\n"), "NAME:Beta\n");
    QStringList ids;
    for (const CalendarStore::Event &e : read(local(2026, 1, 5), local(2026, 1, 6)))
        ids << e.eventIdentifier.section('/', 0, 0);
    EXPECT_EQ(ids, (QStringList{"b1", "b2", "a1"}));
    // Only the asked calendars are read.
    QList<CalendarStore::Calendar> only = store.calendars();
    only.removeIf([](const CalendarStore::Calendar &c) { return c.identifier != "a"; });
    EXPECT_EQ(store.events(local(2026, 1, 5), local(2026, 1, 6), only).size(), 1);
    // An identifier that is a path, not the name of a calendar's folder, yields no events.
    EXPECT_TRUE(store.events(local(2026, 1, 5), local(2026, 1, 6), {{"../b", "x", QColor()}}).isEmpty());
}

TEST_F(LibicalCalendarStoreTest, AccessIsTheConsentFlag)
{
    // The fake is not handed to the store, yet the store's answers follow it, so it has to stay
    // alive for the whole test.
    FakePermissions permissions;
    permissions.set(PermissionKind::calendar, 2);
    EXPECT_EQ(store.authorizationStatus(), 2);
    permissions.set(PermissionKind::calendar, 0);
    permissions.setRequestOutcome(PermissionKind::calendar, 3);
    // Left without a value until the callback runs, so that "not answered yet" differs from a
    // refusal.
    std::optional<bool> answer;
    bool onMain = false;
    store.requestAccess([&](bool granted) {
        answer = granted;
        onMain = Dispatch::isMainThread();
    });
    // The answer may arrive after requestAccess has returned. Waiting also keeps the captured
    // locals alive until the callback has used them.
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(store.authorizationStatus(), 3);
    // Exactly one request is made; reading the status before and after it asks for nothing.
    EXPECT_EQ(permissions.requests(), QStringList{"calendar"});
}
