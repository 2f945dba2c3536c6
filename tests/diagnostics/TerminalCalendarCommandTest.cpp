/*
 * Checks what the calendar command prints for a scripted set of events: limits and tips, day
 * headings, compact lines and verbose boxes. A test puts events into the fake store, the calendar
 * service reads them from there, and the terminal reaches the service through a pointer in its
 * settings. Store, service and terminal therefore have to be built in that order and destroyed in
 * reverse. One check calls the printing method directly, to give it an order of days that the
 * sorted command output does not have.
 */
#include "TerminalTestUtil.h"

#include "calendar/CalendarEvent.h"
#include "calendar/CalendarFixture.h"
#include "calendar/CalendarService.h"
#include "support/FakeCalendarStore.h"

#include <QRegularExpression>

#include <memory>

using Theme = TerminalView::Theme;

namespace {

// Berlin time, en_US, the fake clock at Monday 5 January 2026 09:00 and a scripted local calendar.
class TerminalCalendarCommand : public CalendarFixture {
protected:
    void SetUp() override
    {
        CalendarFixture::SetUp();
        store = std::make_unique<FakeCalendarStore>();
        calendar = std::make_unique<CalendarService>(*store);
        calendar->hasCalendarAccess = true;
        terminal = std::make_unique<TerminalView>(nullptr, settings());
    }
    // The terminal goes first, because it holds a plain pointer to the service, and the service
    // goes before the store it was built on. The base fixture is taken down last, after everything
    // that was made on top of it.
    void TearDown() override
    {
        terminal.reset();
        calendar.reset();
        store.reset();
        CalendarFixture::TearDown();
    }

    // A terminal whose calendar command reads the scripted store.
    TerminalView::Settings settings() const
    {
        // The pointer does not own the service, so a terminal made with these settings must not
        // outlive it.
        TerminalView::Settings s = testSettings();
        s.calendar = calendar.get();
        return s;
    }
    // The end is worked out from the length: 90 minutes from 9:00 adds 5400 seconds and gives
    // 10:30.
    static CalendarStore::Event event(const QString &title, const QDateTime &start, int minutes = 30)
    {
        return FakeCalendarStore::event(title, title, start, start.addSecs(minutes * 60));
    }
    // n events today from 10:00, five minutes apart.
    static QList<CalendarStore::Event> today(int n)
    {
        QList<CalendarStore::Event> events;
        // Even 60 events stay within the day, the last one starting at 14:55, so they share one
        // heading. Numbers are padded to two digits, as in "Event 01".
        for (int i = 0; i < n; ++i)
            events << event(QString("Event %1").arg(i + 1, 2, 10, QChar('0')), local(2026, 1, 5, 10, 0).addSecs(i * 300));
        return events;
    }
    // Counts compact event lines, which start with five spaces and the first digit of the time.
    // The multiline option lets ^ match at each line start. Headings and verbose boxes are
    // indented by two spaces and are not counted.
    static int lines(const QString &out)
    {
        return out.count(QRegularExpression("^     \\d", QRegularExpression::MultilineOption));
    }

    std::unique_ptr<FakeCalendarStore> store;
    std::unique_ptr<CalendarService> calendar;
    std::unique_ptr<TerminalView> terminal;
};

} // namespace

TEST_F(TerminalCalendarCommand, LimitsTipsAndTheEmptyDay)
{
    QString out = runCommand(*terminal, "calendar", "💡");
    // The store has been given no events yet. The whole output is compared, so an extra or missing
    // blank line fails too.
    EXPECT_EQ(out, "\n📅 CALENDAR EVENTS\n" + terminalRule + "\nFetching calendar events...\n\n"
                       "\nNo upcoming events found\n💡 Connect your calendar in Settings\n");

    // The default limit is 10, and -a raises it to 50 even when -n 5 is given. Zero and negative
    // limits show nothing but still report the number found. The tip appears when events are left
    // out: 50 of 60 has it, 12 of 12 with -a does not.
    const struct {
        int events;
        QString line;
        int shown;
        bool tip;
    } cases[] = {
        {12, "calendar", 10, true},
        {12, "calendar -a", 12, false},
        {60, "calendar -a -n 5", 50, true},
        {2, "calendar -n 3", 2, false},
        {2, "calendar -n 0", 0, true},
        {2, "calendar -n -5", 0, true},
        {1, "calendar", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        store->setEvents(today(c.events));
        out = runCommand(*terminal, c.line, " (showing ");
        EXPECT_TRUE(out.contains(QString("\n📊 Found %1 events (showing %2)\n\n").arg(c.events).arg(c.shown)));
        EXPECT_EQ(lines(out), c.shown);
        // A heading is printed along with the first event of a day, so with no event shown there
        // is none.
        EXPECT_EQ(out.count("📆 "), c.shown > 0 ? 1 : 0);
        EXPECT_EQ(out.contains("\n💡 Use '-a' to show all events, '-v' for details\n"), c.tip);
    }
    EXPECT_EQ(colourOf(*terminal, "📊 Found"), Theme::accentGreen());
}

TEST_F(TerminalCalendarCommand, CompactLinesUnderDayHeadings)
{
    // Starts on Sunday at 23:00 and ends on Monday at 01:00. It is still listed on Monday,
    // although it was over before the clock's 09:00, and it stands under the day it started.
    auto early = event("Late call", local(2026, 1, 4, 23, 0), 120);
    auto morning = event("Standup", local(2026, 1, 5, 9, 0));
    // Five characters more than a compact line prints of a location.
    morning.location = QString(25, u'L');
    auto lunch = event("Lunch", local(2026, 1, 5, 12, 30));
    // Without a location the " @ " is left out as well. The notes set next do not show in a
    // compact line.
    lunch.location = QString();
    lunch.notes = QString("n");
    auto review = event("Review", local(2026, 1, 5, 10, 15));
    review.location = "Room 1";
    // Lunch is handed over before Review but printed after it, since the output is ordered by
    // start time.
    store->setEvents({early, morning, lunch, review});
    const QString out = runCommand(*terminal, "calendar", "(showing");
    EXPECT_TRUE(out.contains("\n📊 Found 4 events (showing 4)\n\n"
                             "\n  📆 Sunday, Jan 4\n     11:00 PM Late call\n"
                             "\n  📆 Monday, Jan 5\n     9:00 AM  Standup @ " + QString(20, u'L') + "\n"
                             "     10:15 AM Review @ Room 1\n     12:30 PM Lunch\n"))
        << out.toStdString();
    EXPECT_EQ(colourOf(*terminal, "📆 Monday"), Theme::accentOrange());
    EXPECT_EQ(colourOf(*terminal, "Standup"), Theme::accentGreen());
    EXPECT_EQ(colourOf(*terminal, " @ Room 1"), Theme::textSecondary());
    EXPECT_EQ(colourOf(*terminal, "10:15 AM"), Theme::textMuted());

    // A day that comes back after another day gets its heading again.
    terminal->outputTextView()->clear();
    TerminalView::ParsedFlags flags;
    CalendarEvent a, b, c;
    a.title = "A";
    a.startDate = local(2026, 1, 5, 9, 0);
    b.title = "B";
    b.startDate = local(2026, 1, 6, 9, 0);
    c.title = "C";
    c.startDate = local(2026, 1, 5, 11, 0);
    // Goes past the service, so the days arrive as 5, 6 and 5 January. A heading is printed when
    // the day differs from that of the event before, not once for each day.
    terminal->printCalendarEvents({a, b, c}, flags, 10);
    EXPECT_TRUE(outputOf(*terminal).endsWith("\n  📆 Monday, Jan 5\n     9:00 AM  A\n\n  📆 Tuesday, Jan 6\n     9:00 AM  B\n"
                                             "\n  📆 Monday, Jan 5\n     11:00 AM C\n"))
        << outputOf(*terminal).toStdString();
}

TEST_F(TerminalCalendarCommand, VerboseBoxes)
{
    auto planning = event("Planning", local(2026, 1, 5, 9, 0), 90);
    // A verbose box prints all 25 characters of the location, where a compact line would stop at
    // 20.
    planning.location = QString(25, u'L');
    // Sixty characters of notes still fit; the 61 of the other event are cut to 60 and get "...".
    planning.notes = QString(60, u'n');
    // An all-day event runs from midnight to midnight, so both times print as 12:00 AM and a line
    // of its own marks it as lasting all day.
    auto offsite = event("Offsite", local(2026, 1, 5, 0, 0), 24 * 60);
    offsite.isAllDay = true;
    offsite.notes = QString(61, u'm');
    offsite.location = QString();
    // Offsite comes second here but starts at midnight, so its box is printed first.
    store->setEvents({planning, offsite});
    const QString out = runCommand(*terminal, "calendar -v", "(showing");
    EXPECT_TRUE(out.contains("\n📅 CALENDAR EVENTS [verbose]\n"));
    const QString closing = "  └" + QString(40, QChar(0x2500)) + "\n";
    EXPECT_TRUE(out.contains("\n  📆 Monday, Jan 5\n"
                             "  ┌─ Offsite\n  │ ⏰ 12:00 AM - 12:00 AM\n  │ 📝 " + QString(60, u'm') + "...\n"
                             "  │ 🌅 All Day Event\n" + closing +
                             "  ┌─ Planning\n  │ ⏰ 9:00 AM - 10:30 AM\n  │ 📍 " + QString(25, u'L') + "\n"
                             "  │ 📝 " + QString(60, u'n') + "\n" + closing))
        << out.toStdString();
    EXPECT_EQ(colourOf(*terminal, "🌅 All Day Event"), Theme::accentYellow());
    EXPECT_EQ(colourOf(*terminal, QString(60, u'n')), Theme::textMuted());
    EXPECT_FALSE(out.contains("💡"));
}

TEST_F(TerminalCalendarCommand, AClosedTerminalPrintsNothingAndTwoRunsEachPrint)
{
    store->setEvents(today(2));
    terminal->processCommand("calendar");
    // The terminal is destroyed right after the command was given. A result that arrives later
    // must not touch it.
    terminal.reset();
    auto other = std::make_unique<TerminalView>(nullptr, settings());
    // Empties the output, so that the counts below cover the two commands and nothing else.
    clearOutput(*other);
    other->processCommand("calendar");
    other->processCommand("calendar -v");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outputOf(*other).count("📊 Found 2 events") == 2;
    }));
    // The verbose run adds two boxes and the compact run two lines. Neither pattern matches the
    // other form, so each run is seen to print its own events exactly once.
    EXPECT_EQ(outputOf(*other).count("┌─ Event"), 2);
    EXPECT_EQ(lines(outputOf(*other)), 2);
}
