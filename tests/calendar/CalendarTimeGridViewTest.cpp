/*
 * Checks how calendar events become rectangles, text and clickable widgets in the day grid, the
 * week list and the event popover. The arithmetic is tested through static functions fed from
 * tables of cases, with positions worked out by hand or measured from the fonts in use. The widget
 * tests hand over days and events, run layoutIfNeeded and then inspect the child widgets; the
 * grid's frame changes in that pass, not in setDays.
 */
#include "calendar/CalendarEventBlockView.h"
#include "calendar/CalendarEventPopover.h"
#include "calendar/CalendarFixture.h"
#include "calendar/CalendarTimeGridView.h"
#include "calendar/CalendarWeekView.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

namespace {
using Grid = CalendarTimeGridView;

class CalendarTimeGridViewTest : public CalendarFixture {
protected:
    // The title is set to the id, so a test can tell events apart by either; the click test relies
    // on this.
    static CalendarEvent event(const QString &id, const QDateTime &start, const QDateTime &end, bool allDay = false)
    {
        CalendarEvent e;
        e.id = id;
        e.title = id;
        e.startDate = start;
        e.endDate = end;
        e.isAllDay = allDay;
        e.color = QColor("#3b82f6");
        return e;
    }
    static QList<CalendarEventBlockView *> blocks(Grid &grid, CalendarEventBlockView::Kind kind)
    {
        QList<CalendarEventBlockView *> out;
        for (auto *b : grid.findChildren<CalendarEventBlockView *>(Qt::FindDirectChildrenOnly))
            if (b->kind() == kind)
                out << b;
        return out;
    }
};
} // namespace

TEST_F(CalendarTimeGridViewTest, OverlapPassGivesColumnsAndCounts)
{
    const QDate d(2026, 1, 5);
    auto at = [&](int h, int m) { return QDateTime(d, QTime(h, m)); };
    // An event takes the lowest column free at its start. A gets 0; B overlaps it and gets 1; C
    // starts as A ends, so it reuses 0; D meets B and C and gets 2. The count is the highest
    // column among an event and those it overlaps, plus one: 3 for B, C and D, but 2 for A, which
    // meets just B. Touching ends do not overlap, nor do two zero-length events at the same
    // instant.
    const struct {
        const char *name;
        QList<CalendarEvent> events;
        QList<QPair<int, int>> expected;  // column, columns
    } cases[] = {
        {"worked example",
         {event("A", at(9, 0), at(10, 0)), event("B", at(9, 30), at(10, 30)), event("C", at(10, 0), at(11, 0)),
          event("D", at(10, 15), at(10, 45))},
         {{0, 2}, {1, 3}, {0, 3}, {2, 3}}},
        {"back to back", {event("A", at(9, 0), at(10, 0)), event("B", at(10, 0), at(11, 0))}, {{0, 1}, {0, 1}}},
        {"zero length together", {event("A", at(9, 0), at(9, 0)), event("B", at(9, 0), at(9, 0))}, {{0, 1}, {0, 1}}},
        {"overlap outside the hours", {event("A", at(5, 0), at(6, 30)), event("B", at(6, 0), at(8, 0))}, {{0, 2}, {1, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The pass is given no display hours. In the last case A ends at 6:30, before a grid from
        // 7:00 begins, and still pushes B into column 1.
        const QList<Grid::LayoutItem> items = Grid::layoutColumns(c.events);
        ASSERT_EQ(items.size(), c.expected.size());
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].column, c.expected[i].first) << i;
            EXPECT_EQ(items[i].columns, c.expected[i].second) << i;
        }
    }
}

TEST_F(CalendarTimeGridViewTest, BlockGeometryByTime)
{
    const QDate d(2026, 1, 5);
    const QDateTime day = d.startOfDay();
    auto at = [&](int dayOffset, int h, int m = 0) { return QDateTime(d.addDays(dayOffset), QTime(h, m)); };
    const Grid::Config config;
    // Hours start at y 78 with 7:00 and take 56 apiece. A block begins 2 below its start line and
    // is 4 shorter than its span, but at least 28 high. So 9:00–10:00 gives 78 + 2 × 56 + 2 = 192
    // and 56 − 4 = 52, while 30 minutes would give 24 and is raised to 28. Times outside
    // 7:00–19:00 are clipped off first.
    const struct {
        const char *name;
        // The day being drawn is chosen by dayStart, so an event over midnight is asked about once
        // per day: 18:00 to 9:00 gives 18:00–19:00 on the first day and 7:00–9:00 on the second.
        QDateTime start, end, dayStart;
        // Empty when nothing of the event falls in the shown hours that day; then there must be no
        // frame, not one of minimum height.
        std::optional<QPair<qreal, qreal>> yh;
    } cases[] = {
        {"9-10", at(0, 9), at(0, 10), day, QPair<qreal, qreal>{192, 52}},
        {"10 minutes", at(0, 9), at(0, 9, 10), day, QPair<qreal, qreal>{192, 28}},
        {"30 minutes", at(0, 9), at(0, 9, 30), day, QPair<qreal, qreal>{192, 28}},
        {"6-8 from the 7:00 line", at(0, 6), at(0, 8), day, QPair<qreal, qreal>{80, 56 - 4}},
        {"5-6:59", at(0, 5), at(0, 6, 59), day, std::nullopt},
        {"from 19:00", at(0, 19), at(0, 20), day, std::nullopt},
        {"18-9 first day", at(0, 18), at(1, 9), day, QPair<qreal, qreal>{78 + 56 * 11 + 2, 52}},
        {"18-9 second day", at(0, 18), at(1, 9), at(1, 0), QPair<qreal, qreal>{80, 2 * 56 - 4}},
        {"22-2 first day", at(0, 22), at(1, 2), day, std::nullopt},
        {"22-2 second day", at(0, 22), at(1, 2), at(1, 0), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRectF> frame =
            Grid::timedBlockFrame(config, 160, 0, c.dayStart, {event("e", c.start, c.end), 0, 1});
        ASSERT_EQ(frame.has_value(), c.yh.has_value());
        if (frame) {
            EXPECT_NEAR(frame->y(), c.yh->first, 1e-9);
            EXPECT_NEAR(frame->height(), c.yh->second, 1e-9);
            // The day column starts at 76 and the block 6 inside it. As column 0 of 1 it has the
            // full width: 160 − 12 − 6 = 142.
            EXPECT_NEAR(frame->x(), 76 + 6, 1e-9);
            EXPECT_NEAR(frame->width(), 160 - 12 - 6, 1e-9);
        }
    }
}

TEST_F(CalendarTimeGridViewTest, HoursWidenToTakeInEveryTimedEventOfTheShownDays)
{
    const QDate d(2026, 1, 5);
    QList<QDateTime> days;
    for (int i = 0; i < 3; ++i)
        days << d.addDays(i).startOfDay();
    auto at = [&](int dayOffset, int h, int m = 0) { return QDateTime(d.addDays(dayOffset), QTime(h, m)); };
    // The range starts as 7 to 19 and is widened: starts round down to the hour and ends round up,
    // so 0:30 gives 0, 21:30 gives 22 and 19:01 gives 20. An event from 23:00 to 1:00 touches the
    // end of one shown day and the start of the next, which opens the range to 0–24.
    const struct {
        const char *name;
        QList<CalendarEvent> events;
        std::pair<int, int> hours;
    } cases[] = {
        {"none", {}, {7, 19}},
        {"inside", {event("a", at(0, 9), at(0, 10))}, {7, 19}},
        {"early and late", {event("a", at(1, 0, 30), at(1, 6)), event("b", at(2, 20), at(2, 21, 30))}, {0, 22}},
        {"ends at 19:01", {event("a", at(0, 18), at(0, 19, 1))}, {7, 20}},
        {"over midnight", {event("a", at(0, 23), at(1, 1))}, {0, 24}},
        {"all-day does not count", {event("a", days[0], days[1], true)}, {7, 19}},
        {"another week does not count", {event("a", at(7, 2), at(7, 3))}, {7, 19}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Grid::displayHours(days, c.events), c.hours);
    }

    // Nine early events are all on the grid, the earliest at its top.
    QList<CalendarEvent> early;
    for (int i = 0; i < 9; ++i)
        early << event(QString("e%1").arg(i), days[0].addSecs(60 * (30 + 35 * i)), days[0].addSecs(60 * (60 + 35 * i)));
    Grid grid(QRect(0, 0, 900, 900));
    grid.setDays(days, early, 1200);
    grid.layoutIfNeeded();
    EXPECT_EQ(grid.config.displayStartHour, 0);
    const auto timed = blocks(grid, CalendarEventBlockView::Kind::timedBlock);
    EXPECT_EQ(timed.size(), 9);
    // Widened to 0–19, the grid has 19 hour rows, with 44 and 34 above them and 12 below: 1154 in
    // total.
    EXPECT_EQ(grid.height(), int(44 + 34 + 56 * 19 + 12));
    int top = grid.height();
    for (auto *b : timed)
        top = std::min(top, b->y());
    EXPECT_EQ(top, int(44 + 34 + 56 * 0.5 + 2));
}

TEST_F(CalendarTimeGridViewTest, TimeLabelFrom34AndTwoWholeTitleLinesWhereTheyFit)
{
    using K = CalendarEventBlockView::Kind;
    const qreal line = QFontMetricsF(CalendarEventBlockView::titleFont(K::timedBlock)).height();
    // Two whole lines of the title fit under the time with margins of 4: from about 52 points, a
    // 60-minute block of the grid.
    const qreal twoLines = 8 + 14 + 2 + 2 * line;
    ASSERT_LE(twoLines, 52) << "a 60-minute block holds two lines of the title";
    // Half-point steps are exact in binary, so the sweep lands on 34 itself and tests both sides
    // of the limit: 33.5 has no time, 34 has one.
    for (qreal h = 28; h <= 120; h += 0.5) {
        SCOPED_TRACE(h);
        const auto t = CalendarEventBlockView::layoutFor(K::timedBlock, QSizeF(100, h));
        EXPECT_EQ(!t.timeRect.isEmpty(), h >= 34);
        if (h < 34) {
            EXPECT_EQ(t.titleLines, 1);
            EXPECT_NEAR(t.titleRect.center().y(), h / 2, 1e-9);
            continue;
        }
        // The time sits above the title, both whole inside the block, the title's lines whole.
        EXPECT_EQ(t.titleLines, h >= twoLines ? 2 : 1);
        EXPECT_LE(t.timeRect.bottom(), t.titleRect.top());
        EXPECT_GE(t.timeRect.top(), 1);
        EXPECT_GE(t.titleRect.height(), t.titleLines * line);
        EXPECT_LE(t.titleRect.bottom(), h - 1);
        // From here the margins can be 6 instead of 4, and the time's top must sit at exactly 6.
        // With a line of 14 this starts at 56, against 52 for two title lines; in between, the top
        // is just held to at least 1.
        if (h >= 12 + 14 + 2 + 2 * line) {
            EXPECT_NEAR(t.timeRect.top(), 6, 1e-9);
        }
    }
}

TEST_F(CalendarTimeGridViewTest, BlocksAreNamedByTitleAndTimeAndShowTheWholeTitle)
{
    const QString title = "Quarterly planning with the whole product group";
    const CalendarEvent e = event("q", QDateTime(QDate(2026, 1, 5), QTime(9, 0)), QDateTime(QDate(2026, 1, 5), QTime(9, 45)));
    CalendarEvent named = e;
    named.title = title;
    for (auto kind : {CalendarEventBlockView::Kind::timedBlock, CalendarEventBlockView::Kind::weekBlock}) {
        CalendarEventBlockView block(named, kind, QSizeF(120, 45));
        EXPECT_EQ(block.accessibleName(), title + ", " + block.timeText());
        EXPECT_EQ(block.toolTip(), title);
    }
}

TEST_F(CalendarTimeGridViewTest, DayWidthPillsAndFrame)
{
    Grid grid(QRect(0, 0, 900, 900));
    QList<QDateTime> week;
    for (int i = 0; i < 7; ++i)
        week << QDate(2026, 1, 5).addDays(i).startOfDay();
    QList<CalendarEvent> events;
    for (int i = 0; i < 5; ++i)
        events << event(QString("all%1").arg(i), week[0], week[1], true);
    // The end is exclusive: from day 2 to the start of day 4 covers days 2 and 3.
    events << event("trip", week[2], week[4], true);
    grid.setDays(week, events, 1200);
    // Of the 1200 given, 88 is not day columns: 76 before the first and 12 after the last. The
    // rest is shared by the seven days.
    EXPECT_NEAR(grid.dayColWidth(), (1200.0 - 88) / 7, 1e-9);
    EXPECT_EQ(grid.size(), QSize(900, 900)) << "the frame waits for the layout pass";
    grid.layoutIfNeeded();

    QList<int> firstDayTops;
    QStringList tripDays;
    for (auto *pill : blocks(grid, CalendarEventBlockView::Kind::allDayPill)) {
        if (pill->event().id.startsWith("all"))
            firstDayTops << pill->y();
        else
            tripDays << QString::number(int((pill->x() - 76) / grid.dayColWidth()));
    }
    // Five events fall on this day, but three pills are shown. They sit 20 apart from 50, which is
    // 6 under the 44 header. The third starts at 90 and is 18 high; with 8 below it the hours
    // begin at 116 = 44 + 72.
    EXPECT_EQ(firstDayTops, (QList<int>{50, 70, 90}));
    EXPECT_EQ(tripDays, (QStringList{"2", "3"}));
    // The all-day band holds its three rows of pills: the hours start 8 under the last one.
    EXPECT_EQ(grid.config.allDayHeight, 72);
    EXPECT_EQ(grid.size(), QSizeF(88 + 7 * grid.dayColWidth(), 44 + 72 + 56 * 12 + 12).toSize());
    // One pill a day keeps the band's 34.
    grid.setDays(week, {event("one", week[1], week[2], true)}, 1200);
    grid.layoutIfNeeded();
    EXPECT_EQ(grid.config.allDayHeight, 34);
    EXPECT_EQ(grid.size(), QSizeF(88 + 7 * grid.dayColWidth(), 762).toSize());

    // 100 − 88 leaves 12 for the one day, so the minimum of 110 applies.
    grid.setDays(week.mid(0, 1), {}, 100);
    EXPECT_EQ(grid.dayColWidth(), 110) << "the smallest day column";
    // With no days the width is the bare 88. The search for children also fails on widgets from
    // the earlier layout that still have the grid as parent, such as ones waiting for deleteLater.
    grid.setDays({}, {}, 100);
    grid.layoutIfNeeded();
    EXPECT_TRUE(grid.findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(grid.size(), QSize(88, 762));
}

TEST_F(CalendarTimeGridViewTest, ClickGivesTheFirstEventWithThatId)
{
    Grid grid(QRect(0, 0, 900, 900));
    const QDateTime day = QDate(2026, 1, 5).startOfDay();
    CalendarEvent first = event("same", day.addSecs(9 * 3600), day.addSecs(10 * 3600));
    CalendarEvent second = event("same", day.addSecs(12 * 3600), day.addSecs(13 * 3600));
    second.title = "Second";
    grid.setDays({day}, {first, second}, 900);
    grid.layoutIfNeeded();
    QStringList seen;
    grid.onSelectEvent = [&](const CalendarEvent &e, QWidget *) { seen << e.title; };
    auto timed = blocks(grid, CalendarEventBlockView::Kind::timedBlock);
    ASSERT_EQ(timed.size(), 2);
    grid.show();
    // The callback gets the first event whose id matches, so a click on either block reports the
    // 9:00 event, whose title is still its id.
    QTest::mouseClick(timed[1], Qt::LeftButton);
    EXPECT_EQ(seen, QStringList{"same"});
}

TEST_F(CalendarTimeGridViewTest, CleanHTMLNotes)
{
    // Entities are decoded in order, the ampersand before the less-than sign, so the doubly
    // escaped second case ends as a bare "<". Tag names match in either case. A tag outside the
    // known set, such as script, stays as literal text. The ends are trimmed, but in the last case
    // the white space inside, with its line break, is kept.
    const struct {
        QString in, out;
    } cases[] = {{"Line one<br>Line&nbsp;two", "Line one Line two"},
                 {"&amp;lt;", "<"},
                 {"<P>a</p><DIV>b</div><a href=\"x\">c</a>", "a b c"},
                 {"<script>x</script>", "<script>x</script>"},
                 {"  a \n b  ", "a \n b"}};
    for (const auto &c : cases)
        EXPECT_EQ(CalendarEventPopover::cleanHTMLNotes(c.in), c.out) << c.in.toStdString();
}

TEST_F(CalendarTimeGridViewTest, PopoverRows)
{
    CalendarEvent e = event("g", local(2026, 1, 5, 9), local(2026, 1, 5, 10));
    auto rows = [](const CalendarEvent &ev) {
        QHash<QString, CalendarEventPopover::Row> out;
        for (const auto &r : CalendarEventPopover::rowsFor(ev))
            out.insert(r.name, r);
        return out;
    };
    // Attendee 0 has an empty name and is shown by email. Six are listed and the rest counted: 8 −
    // 6 gives "+2 more", and with just six the suffix goes.
    for (int i = 0; i < 8; ++i)
        e.attendees << CalendarEvent::EventAttendee{QString("p%1@x.org").arg(i), i == 0 ? "" : QString("P%1").arg(i), "", false};
    // An optional that holds an empty string must count as no link, so no join row appears.
    e.meetingLink = QString();
    auto r = rows(e);
    EXPECT_EQ(r["when"].text, "Mon, Jan 5 • " + e.durationString());
    EXPECT_FALSE(r.contains("join"));
    EXPECT_EQ(r["attendees"].text, "👥 p0@x.org, P1, P2, P3, P4, P5 +2 more");
    EXPECT_EQ(r["attendees"].frame.y(), 138);
    e.location = "Room 1";
    // Other rows lower the attendees' y: the location takes 24 (138 to 114), the join link 40 more
    // (114 to 74).
    EXPECT_EQ(rows(e)["attendees"].frame.y(), 114);
    e.attendees = e.attendees.mid(0, 6);
    EXPECT_EQ(rows(e)["attendees"].text, "👥 p0@x.org, P1, P2, P3, P4, P5");

    for (const QString bad : {"javascript:alert(1)", "file:///etc/passwd", "zoommtg://x", "https://"})
        EXPECT_FALSE(CalendarEventPopover::meetingURL(bad)) << bad.toStdString();
    e.meetingLink = "https://meet.example.com/abc";
    EXPECT_EQ(rows(e)["join"].text, "https://meet.example.com/abc");
    EXPECT_EQ(rows(e)["attendees"].frame.y(), 74);

    e.notes = QString(220, 'n');
    EXPECT_EQ(rows(e)["notes"].text, QString(220, 'n'));
    // 220 characters is the longest note shown whole; one more is cut to 220 and gets three dots.
    e.notes = QString(221, 'n');
    EXPECT_EQ(rows(e)["notes"].text, QString(220, 'n') + "...");
    e.notes = "<b>Tag</b> <img src=x>";
    CalendarEventPopover popover(e);
    auto *notes = popover.findChild<QLabel *>("notes");
    ASSERT_TRUE(notes);
    // The image tag survives the cleaning, so the label must be plain text: with Qt's automatic
    // detection it could be rendered as rich text.
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    EXPECT_EQ(notes->text(), "Tag <img src=x>");

    CalendarEvent allDay = event("d", local(2026, 1, 6), local(2026, 1, 7), true);
    EXPECT_EQ(rows(allDay)["when"].text, "Tue, Jan 6 (All day)");

    // With every row present, no row's frame runs into another's.
    e.notes = QString(221, 'n');
    // The raw list is used because the hash above would hide two rows of the same name. Frames
    // that merely touch do not intersect.
    const auto all = CalendarEventPopover::rowsFor(e);
    ASSERT_EQ(all.size(), 6);
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i].frame.intersects(all[j].frame)) << all[i].name.toStdString() << " / " << all[j].name.toStdString();
    EXPECT_EQ(rows(e)["notes"].frame, QRectF(16, 16, 308, 54));
}

TEST_F(CalendarTimeGridViewTest, WeekListSizes)
{
    const QDateTime monday = local(2026, 1, 5);
    // The view is as tall as its tallest card plus 24, and just 24 with no columns. A card is at
    // least 120 high, as two empty days show; three events need 250, and the shorter days beside
    // them are stretched to match.
    const struct {
        const char *name;
        QList<int> eventsPerDay;
        int height;
    } cases[] = {{"no columns", {}, 24}, {"empty days", {0, 0}, 120 + 24}, {"three events", {3, 0, 1}, 250 + 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CalendarWeekView view(QRect(0, 0, 1000, 400));
        for (int d = 0; d < c.eventsPerDay.size(); ++d) {
            CalendarWeekView::DayColumn column{monday.addDays(d), {}};
            for (int k = 0; k < c.eventsPerDay[d]; ++k)
                column.events << event(QString("d%1e%2").arg(d).arg(k), monday.addDays(d).addSecs(3600 * (9 + k)),
                                       monday.addDays(d).addSecs(3600 * (10 + k)));
            view.columns << column;
        }
        view.setNeedsLayout();
        view.layoutIfNeeded();
        EXPECT_EQ(view.height(), c.height);
        const auto cards = view.findChildren<QWidget *>("dayCard");
        ASSERT_EQ(cards.size(), c.eventsPerDay.size());
        for (QWidget *card : cards) {
            EXPECT_EQ(card->height(), c.height - 24) << "every card takes the tallest height";
            EXPECT_EQ(card->width(), 160) << "a seventh of 1000 is below the smallest card";
        }
        if (!cards.isEmpty()) {
            EXPECT_TRUE(cards[0]->findChild<QWidget *>("todayBadge")) << "Monday 5 January is today";
        }
    }

    CalendarWeekView view(QRect(0, 0, 1000, 400));
    view.columns = {{monday, {event("a", monday.addSecs(9 * 3600), monday.addSecs(10 * 3600))}}};
    view.layoutIfNeeded();
    // The second pass runs over the same columns; afterwards there must still be a block that can
    // be clicked.
    view.setNeedsLayout();
    view.layoutIfNeeded();
    QStringList clicked;
    view.onSelectEvent = [&](const CalendarEvent &e, QWidget *) { clicked << e.id; };
    auto *block = view.findChild<CalendarEventBlockView *>();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->height(), 58);
    // The card begins 12 down, and the block ends 34 above the bottom of a card of 120: 12 + 28 =
    // 40.
    EXPECT_EQ(block->mapTo(&view, QPoint(0, 0)).y(), 12 + (120 - 34 - 58));
    view.show();
    QTest::mouseClick(block, Qt::LeftButton);
    EXPECT_EQ(clicked, QStringList{"a"});
}

TEST_F(CalendarTimeGridViewTest, TitlesBreakBetweenWordsAndTimesAreShortenedWhole)
{
    const QFont font = CalendarEventBlockView::titleFont(CalendarEventBlockView::Kind::timedBlock);
    const QFontMetricsF fm(font);
    const auto w = [&](const QString &text) { return fm.horizontalAdvance(text); };
    // Widths are measured from the words themselves, so the cases do not assume one font. A last
    // line that cannot hold the rest drops whole words and ends in "…": "Planning the roadmap
    // review" loses "review". A word wider than the line is cut inside, and nothing follows it
    // even when a second line is allowed: "Lunch with Ada" becomes just "Lu…".
    const struct {
        const char *name;
        QString title;
        qreal width;
        int lines;
        QStringList expected;
    } cases[] = {
        {"fits", "Lunch", w("Lunch") + 1, 2, {"Lunch"}},
        {"two lines at a space", "Planning roadmap", w("Planning") + 2, 2, {"Planning", "roadmap"}},
        {"last line ends at a word", "Planning the roadmap review", w("Planning the") + 2, 2,
         {"Planning the", "roadmap…"}},
        {"one line ends at a word", "Planning the roadmap", w("Planning the…") + 1, 1, {"Planning the…"}},
        {"a word too long is cut once", "Lunch with Ada", w("Lu…") + 1, 2, {"Lu…"}},
        // The first word fits only without "…": it is cut with "…" all the same, never shown bare.
        {"a bare word gets its ellipsis", "Seven o'clock call", w("Seven") + 1, 1,
         {fm.elidedText("Seven o'clock call", Qt::ElideRight, w("Seven") + 1)}},
        {"a bare word on the second line", "Lunch Seven o'clock call", w("Seven") + 1, 2,
         {"Lunch", fm.elidedText("Seven o'clock call", Qt::ElideRight, w("Seven") + 1)}},
        {"dash stays with its words", "Planning — Q3 goals", w("Planning —") + 1, 2, {"Planning —", "Q3 goals"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = CalendarEventBlockView::titleLines(c.title, font, c.width, c.lines);
        EXPECT_EQ(lines, c.expected);
        for (const QString &shown : lines)
            EXPECT_LE(w(shown), c.width) << shown.toStdString();
    }
    // The table takes its expected text for this case from elidedText, so the ellipsis is checked
    // here on its own.
    EXPECT_TRUE(CalendarEventBlockView::titleLines("Seven o'clock call", font, w("Seven") + 1, 1).constFirst().endsWith(
        QString::fromUtf8("…")));
    // A cut never falls inside a grapheme: the family stays whole or goes.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    // The family is four emoji held together by zero-width joiners (U+200D), so a joiner in the
    // result without the whole family would mean a cut inside it. Widths from a lone "…" to the
    // full text are tried in steps of 1.
    for (qreal width = w("…"); width < w(family + " trip") + 2; width += 1) {
        const QString shown = CalendarEventBlockView::titleLines(family + " trip", font, width, 1).value(0);
        EXPECT_TRUE(shown.startsWith(family) || !shown.contains(QChar(0x200D))) << shown.toStdString();
    }

    const QFont timeFont = CalendarEventBlockView::timeFont(CalendarEventBlockView::Kind::timedBlock);
    const QFontMetricsF tm(timeFont);
    // A time is shown whole, without its AM or PM, or not at all, since a fragment such as "10:0"
    // would mislead. A 24-hour time has no suffix to drop, so it goes straight to empty.
    EXPECT_EQ(CalendarEventBlockView::fittingTime("10:00 AM", timeFont, tm.horizontalAdvance("10:00 AM")), "10:00 AM");
    EXPECT_EQ(CalendarEventBlockView::fittingTime("10:00 AM", timeFont, tm.horizontalAdvance("10:00 A")), "10:00");
    EXPECT_EQ(CalendarEventBlockView::fittingTime("10:00 AM", timeFont, tm.horizontalAdvance("10:0")), "");
    EXPECT_EQ(CalendarEventBlockView::fittingTime("14:00", timeFont, tm.horizontalAdvance("14:0")), "");
}
