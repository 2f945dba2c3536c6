/*
 * Feeds hand-written JSON replies and date strings to the static parsers of CalendarService and
 * compares the resulting CalendarEvent values, then checks the event's own time texts and source
 * names. Replies are built from Qt JSON objects by the fixture's helpers, or given as raw bytes
 * where the shape itself is wrong. Expected times are stated in UTC or in local time, so the
 * date-only cases depend on the local zone being Berlin. Log lines count as output too, and are
 * compared with the parsed events.
 */
#include "calendar/CalendarService.h"
#include "calendar/CalendarFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
class GoogleCalendarEventsTest : public CalendarFixture {
protected:
    static QByteArray reply(const QJsonArray &events) { return QJsonDocument(QJsonObject{{"events", events}}).toJson(); }
    static QJsonObject timed(const QString &id, const QString &start, const QString &end)
    {
        return QJsonObject{{"id", id}, {"start", QJsonObject{{"dateTime", start}}}, {"end", QJsonObject{{"dateTime", end}}}};
    }
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

TEST_F(GoogleCalendarEventsTest, ParseGoogleDateAcceptsTheFiveFormsInOrder)
{
    struct Case {
        QString text;
        std::optional<QDateTime> expected;
    };
    // An offset is subtracted to reach UTC: 09:00 at +01:00 is 08:00, at −05:30 it is 14:30, and
    // +01:00:30 gives 07:59:30. A bare date uses the offset of that day, one hour in March and two
    // in July, so midnight falls at 23:00 or 22:00 UTC of the day before. A time needs its seconds
    // and a zone, and months and days need two digits.
    const Case cases[] = {
        {"2025-03-03T09:00:00Z", utc(2025, 3, 3, 9, 0)},
        {"2025-03-03T09:00:00+01:00", utc(2025, 3, 3, 8, 0)},
        {"2025-03-03T09:00:00-05:30", utc(2025, 3, 3, 14, 30)},
        {"2025-03-03T09:00:00.250Z", utc(2025, 3, 3, 9, 0, 0, 250)},
        {"2025-03-03T09:00:00.5+02:00", utc(2025, 3, 3, 7, 0, 0, 500)},
        // A date alone is local midnight (Berlin, UTC+1 in March).
        {"2025-03-03", utc(2025, 3, 2, 23, 0)},
        {"2025-07-01", utc(2025, 6, 30, 22, 0)},
        {"2025-03-03T09:00:00+0100", utc(2025, 3, 3, 8, 0)},
        {"2025-03-03T09:00:00-0000", utc(2025, 3, 3, 9, 0)},
        {"2025-03-03T09:00:00+01:00:30", utc(2025, 3, 3, 7, 59, 30)},
        {"", std::nullopt},
        {"03/03/2025", std::nullopt},
        {"2025-03-03 09:00:00Z", std::nullopt},
        {"2025-03-03T09:00:00", std::nullopt},
        {"2025-03-03T09:00Z", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"2025-03-03T25:00:00Z", std::nullopt},
        {"1741000000", std::nullopt},
        {"2025-3-3", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QDateTime> got = CalendarService::parseGoogleDate(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // Instants are compared, so the zone in which the parser returns its value does not
            // matter.
            EXPECT_EQ(got->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
        }
    }
}

TEST_F(GoogleCalendarEventsTest, ReadsEveryMemberAndItsDefaults)
{
    QJsonObject full = timed("g1", "2025-03-03T09:00:00Z", "2025-03-03T10:30:00Z");
    full.insert("summary", "Standup");
    full.insert("location", "Room 4");
    full.insert("description", "<b>Agenda</b>");
    full.insert("meetingLink", "https://meet.example.com/abc-defg");
    full.insert("meetingType", "Google Meet");
    full.insert("dialInInfo", "+1 555 0100 PIN 1234");
    full.insert("organizer", "lead@example.com");
    // The second attendee has no usable members and gets the defaults: empty texts, "needsAction",
    // and not organizer, since the string "true" is not a JSON boolean.
    full.insert("attendees", QJsonArray{
        QJsonObject{{"email", "a@example.com"}, {"name", "Ann"}, {"status", "accepted"}, {"isOrganizer", true}},
        QJsonObject{{"isOrganizer", "true"}},
    });
    // Members of the wrong type count as absent: the number 7 as summary gives "Untitled Event",
    // and an organizer object gives no organizer. Dates without times make the event all-day.
    QJsonObject bare{{"id", "g2"}, {"start", QJsonObject{{"date", "2025-03-03"}}}, {"end", QJsonObject{{"date", "2025-03-04"}}},
                     {"organizer", QJsonObject{{"email", "x@example.com"}}}, {"summary", 7},
                     {"attendees", QJsonArray{QJsonObject{{"email", "b@example.com"}}, "c@example.com"}}};
    QJsonObject both = timed("g3", "2025-03-03T12:00:00Z", "2025-03-03T13:00:00Z");
    // Inserting replaces the start made by timed. With both members present the instant comes from
    // dateTime, yet the presence of date makes the event all-day.
    both.insert("start", QJsonObject{{"dateTime", "2025-03-03T12:00:00Z"}, {"date", "2025-03-03"}});

    const QList<CalendarEvent> events = CalendarService::parseGoogleEvents(reply({full, bare, both}));
    ASSERT_EQ(events.size(), 3);

    const CalendarEvent &e = events[0];
    EXPECT_EQ(e.id, "g1");
    EXPECT_EQ(e.title, "Standup");
    EXPECT_EQ(e.startDate, utc(2025, 3, 3, 9, 0));
    EXPECT_EQ(e.endDate, utc(2025, 3, 3, 10, 30));
    EXPECT_FALSE(e.isAllDay);
    EXPECT_EQ(e.location, "Room 4");
    EXPECT_EQ(e.notes, "<b>Agenda</b>");
    EXPECT_EQ(e.calendarName, "Google");
    EXPECT_EQ(e.source, CalendarEvent::CalendarSource::google);
    EXPECT_EQ(e.color, QColor::fromRgbF(0.26f, 0.52f, 0.96f));
    EXPECT_EQ(e.meetingLink, "https://meet.example.com/abc-defg");
    EXPECT_EQ(e.meetingType, "Google Meet");
    EXPECT_EQ(e.dialInInfo, "+1 555 0100 PIN 1234");
    EXPECT_EQ(e.organizer, "lead@example.com");
    const QList<CalendarEvent::EventAttendee> attendees{{"a@example.com", "Ann", "accepted", true},
                                                        {"", "", "needsAction", false}};
    EXPECT_EQ(e.attendees, attendees);

    const CalendarEvent &b = events[1];
    EXPECT_EQ(b.title, "Untitled Event");
    EXPECT_TRUE(b.isAllDay);
    // Both ends are local midnights; the end stays the day after, as given, and is not pulled back
    // to the last day covered.
    EXPECT_EQ(b.startDate, local(2025, 3, 3));
    EXPECT_EQ(b.endDate, local(2025, 3, 4));
    EXPECT_FALSE(b.organizer.has_value());
    EXPECT_TRUE(b.attendees.isEmpty()) << "an attendee that is not an object drops them all";
    EXPECT_FALSE(b.location || b.notes || b.meetingLink || b.meetingType || b.dialInInfo);

    EXPECT_EQ(events[2].startDate, utc(2025, 3, 3, 12, 0));
    EXPECT_TRUE(events[2].isAllDay);
}

TEST_F(GoogleCalendarEventsTest, SkipsBadEventsAndRejectsBadShapes)
{
    struct Case {
        const char *name;
        QByteArray body;
        QStringList ids;
        QStringList lines;
    };
    // A good event follows the bad ones, to show that a skipped event does not stop the parsing.
    const QJsonObject ok = timed("ok", "2025-03-03T09:00:00Z", "2025-03-03T10:00:00Z");
    QJsonObject numericId = ok;
    numericId.insert("id", 42);
    QJsonObject badDate = timed("bad", "03/03/2025", "2025-03-03T10:00:00Z");
    QJsonObject noStart{{"id", "nostart"}, {"end", QJsonObject{{"date", "2025-03-04"}}}};
    // An event with a bad id or date is skipped and the rest kept; the first log line counts the
    // events received and the last those parsed. A null entry is different: it fails the whole
    // reply, even though a good event comes before it. A missing start is logged as an empty
    // string.
    const Case cases[] = {
        {"numeric id", reply({numericId, ok}), {"ok"},
         {"📅 Parsing 2 Google Calendar events", "⚠️ Event missing id", "📅 Successfully parsed 1 Google Calendar events"}},
        {"unreadable date", reply({badDate, noStart, ok}), {"ok"},
         {"📅 Parsing 3 Google Calendar events", "⚠️ Failed to parse dates: start='03/03/2025' end='2025-03-03T10:00:00Z'",
          "⚠️ Failed to parse dates: start='' end='2025-03-04'", "📅 Successfully parsed 1 Google Calendar events"}},
        {"empty", reply({}), {}, {"📅 Parsing 0 Google Calendar events", "📅 Successfully parsed 0 Google Calendar events"}},
        {"null among events", reply({ok, QJsonValue::Null}), {}, {"❌ Failed to parse Google Calendar events JSON"}},
        {"events not an array", R"({"events": {"id": "x"}})", {}, {"❌ Failed to parse Google Calendar events JSON"}},
        {"no events", R"({"error": "unauthorized"})", {}, {"❌ Failed to parse Google Calendar events JSON"}},
        {"top-level array", "[]", {}, {"❌ Failed to parse Google Calendar events JSON"}},
        {"html", "<html><body>404</body></html>", {}, {"❌ Failed to parse Google Calendar events JSON"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The logger is shared by the cases and the lines are compared exactly, so leftovers would
        // fail the next one.
        Logger::shared().clear();
        QStringList ids;
        for (const CalendarEvent &e : CalendarService::parseGoogleEvents(c.body))
            ids << e.id;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(logLines(), c.lines);
    }
}

TEST_F(GoogleCalendarEventsTest, KeepsOnlyWebMeetingLinks)
{
    const struct {
        QString link;
        bool kept;
    } cases[] = {
        {"https://meet.google.com/abc-defg-hij", true},
        {"http://zoom.example.com/j/123?pwd=x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"https://", false},
        {"zoommtg://zoom.us/join?confno=1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        QJsonObject o = timed("m", "2025-03-03T09:00:00Z", "2025-03-03T10:00:00Z");
        o.insert("meetingLink", c.link);
        const QList<CalendarEvent> events = CalendarService::parseGoogleEvents(reply({o}));
        // A refused link is dropped alone; the event itself must remain.
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].meetingLink.has_value(), c.kept);
    }
}

TEST_F(GoogleCalendarEventsTest, TimeAndDurationTexts)
{
    CalendarEvent e;
    e.startDate = local(2025, 3, 3, 9, 0);
    e.endDate = local(2025, 3, 3, 10, 30);
    EXPECT_EQ(e.timeString(), "9:00 AM");
    EXPECT_EQ(e.durationString(), "9:00 AM - 10:30 AM");
    e.startDate = local(2025, 3, 3, 15, 5);
    // The end is midnight of the next day, yet the text gives times alone, so nothing in it tells
    // of the day change.
    e.endDate = local(2025, 3, 4, 0, 0);
    EXPECT_EQ(e.durationString(), "3:05 PM - 12:00 AM");
    // The flag alone decides: the dates still hold times here and are ignored.
    e.isAllDay = true;
    EXPECT_EQ(e.timeString(), "All day");
    EXPECT_EQ(e.durationString(), "All day");

    EXPECT_EQ(CalendarEvent::rawValue(CalendarEvent::CalendarSource::local), "Mac");
    EXPECT_EQ(CalendarEvent::rawValue(CalendarEvent::CalendarSource::google), "Google");
    EXPECT_EQ(CalendarEvent::sourceFromRawValue("Mac"), CalendarEvent::CalendarSource::local);
    EXPECT_EQ(CalendarEvent::sourceFromRawValue("Google"), CalendarEvent::CalendarSource::google);
    // Matching is exact in case, and an unknown or empty name gives no source rather than a
    // default.
    EXPECT_FALSE(CalendarEvent::sourceFromRawValue("google").has_value());
    EXPECT_FALSE(CalendarEvent::sourceFromRawValue("").has_value());
}
