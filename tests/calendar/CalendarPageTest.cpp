/*
 * Drives the calendar page from outside: titles, switching between day and week, events and their
 * popover, keyboard use, calendar access and layout. In most tests the page's fetchEvents is
 * replaced by a function that stores each request in pending; the test answers it when it likes,
 * drains the main queue and then looks at the blocks in the grid. Two tests leave the page's own
 * fetch in place and read a fake store through the calendar service. The layout tests open a new
 * page for every combination of size, mode and content, and must drop the page and its pending
 * requests before the next one.
 */
#include "mainwindow/pages/CalendarPage.h"

#include "calendar/CalendarEventBlockView.h"
#include "calendar/CalendarEventPopover.h"
#include "calendar/CalendarFixture.h"
#include "calendar/CalendarService.h"
#include "calendar/CalendarTimeGridView.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/AccessibleTree.h"
#include "support/LayoutCheck.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {
class CalendarPageTest : public CalendarFixture {
protected:
    // A fetch the page has asked for and not yet been answered: the range and the function that
    // takes the events. Holding it lets a test reply late, or in another order than the page
    // asked.
    struct Pending {
        QDateTime from, to;
        std::function<void(const QList<CalendarEvent> &)> reply;
    };
    void SetUp() override
    {
        CalendarFixture::SetUp();
        page = std::make_unique<CalendarPage>(context);
        // Set before the page is built and shown, so that its requests land in pending and no
        // store is read.
        page->fetchEvents = [this](const QDateTime &from, const QDateTime &to, auto completion) {
            pending.append({from, to, completion});
        };
        page->resize(1100, 800);
        page->ensureBuilt();
        page->show();
    }
    void TearDown() override
    {
        // The page goes while the fake clock and the defaults are still in place; the base class
        // takes those away next.
        page.reset();
        CalendarFixture::TearDown();
    }
    static CalendarEvent event(const QString &id, const QDateTime &start, const QDateTime &end, bool allDay = false)
    {
        CalendarEvent e;
        e.id = id;
        e.title = id;
        e.startDate = start;
        e.endDate = end;
        e.isAllDay = allDay;
        e.color = QColor("#10b981");
        return e;
    }
    // Asks the grid anew at each call and gives an empty list while there is no grid. The pointers
    // hold until the grid builds its blocks again, so a test must not keep them across a reply.
    QList<CalendarEventBlockView *> blocks() const
    {
        return page->calendarGridView ? page->calendarGridView->findChildren<CalendarEventBlockView *>()
                                      : QList<CalendarEventBlockView *>{};
    }
    // A new page of that size on the screen in that mode (0 day, 1 week), its fetch answered with
    // the events.
    void openPage(QSize size, int mode, const QList<CalendarEvent> &events)
    {
        page = std::make_unique<CalendarPage>(context);
        page->fetchEvents = [this](const QDateTime &from, const QDateTime &to, auto completion) {
            pending.append({from, to, completion});
        };
        page->move(0, 0);
        page->resize(size);
        page->ensureBuilt();
        page->show();
        // Showing the page and choosing the mode can both ask for events; the last request belongs
        // to the mode wanted, which is why that one gets the reply.
        page->refreshOnShow();
        page->calendarViewModeChanged(mode);
        // A failed ASSERT leaves just this function, not the test, so callers wrap openPage in
        // ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_FALSE(pending.isEmpty());
        pending.last().reply(events);
        // Lets the work the reply has queued run, so the blocks exist when the caller looks for
        // them.
        drainMainQueue();
    }
    void keepPicture(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            w->grab().save(dir + "/" + name + ".png");
    }

    // Declared before page and therefore destroyed after it, as the page is built on this context.
    FakePageContext context;
    std::unique_ptr<CalendarPage> page;
    QList<Pending> pending;
};
} // namespace

TEST_F(CalendarPageTest, TitlesWithAPinnedClock)
{
    // The clock stands at Monday 5 January 2026.
    EXPECT_EQ(CalendarPage::formatCalendarDate(local(2026, 1, 5, 20)), "Today, Jan 5");
    EXPECT_EQ(CalendarPage::formatCalendarDate(local(2026, 1, 6)), "Tomorrow, Jan 6");
    // Days are compared, not hours: 23:59 on the 4th lies nine hours and a minute before the
    // clock's 9:00 and is still "Yesterday".
    EXPECT_EQ(CalendarPage::formatCalendarDate(local(2026, 1, 4, 23, 59)), "Yesterday, Jan 4");
    EXPECT_EQ(CalendarPage::formatCalendarDate(local(2026, 1, 7)), "Wednesday, Jan 7");
    EXPECT_EQ(CalendarPage::formatCalendarWeekRange(local(2026, 1, 7)), "Jan 4 – Jan 10, 2026") << "Sunday-first";
    // British weeks begin on Monday. Thursday 2 January 2025 falls in the week from 30 December to
    // 5 January, and the title carries the year in which the week ends. TearDown puts the locale
    // back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(CalendarPage::formatCalendarWeekRange(local(2025, 1, 2)), "30 Dec – 5 Jan 2025");
    // A Sunday is the last day of such a week: from noon on 5 January the start lies six days
    // back, at midnight on 30 December.
    EXPECT_EQ(CalendarPage::startOfWeek(local(2025, 1, 5, 12)), local(2024, 12, 30));
}

TEST_F(CalendarPageTest, SourceBadgesNameTheLocalCalendarAndGoogleInFull)
{
    for (const QString &text : {QStringLiteral("📅 Local calendar"), QStringLiteral("🔵 Google Calendar")}) {
        // The badge is found by its object name, which is the text it shows.
        auto *badge = page->findChild<QWidget *>(text);
        ASSERT_TRUE(badge) << text.toStdString();
        auto *label = badge->findChild<QLabel *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), text);
        // The label must be at least as wide as its text in its own font, or the end of the name
        // would be cut.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width()) << text.toStdString();
    }
    EXPECT_FALSE(page->findChild<QWidget *>("📅 Mac Calendar"));
}

TEST_F(CalendarPageTest, SwitchingModesKeepsTheDateAndLateRepliesAreDropped)
{
    page->refreshOnShow();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].from, local(2026, 1, 5));
    // The end of the range is the first moment after it: a day runs from midnight to midnight, and
    // the week of 4 to 10 January ends at 0:00 on the 11th.
    EXPECT_EQ(pending[0].to, local(2026, 1, 6));
    page->calendarNextDay();
    page->calendarNextDay();
    EXPECT_EQ(page->calendarDateLabel->text(), "Wednesday, Jan 7");
    QTest::mouseClick(page->findChild<QPushButton *>("Week"), Qt::LeftButton);
    // Wednesday the 7th stays the chosen date, and the title shows the week around it.
    EXPECT_EQ(page->calendarDateLabel->text(), "Jan 4 – Jan 10, 2026");
    EXPECT_EQ(pending.last().from, local(2026, 1, 4));
    EXPECT_EQ(pending.last().to, local(2026, 1, 11));
    // In week mode a step is seven days: 7 January becomes 31 December, whose week starts on
    // Sunday the 28th.
    page->calendarPrevDay();
    EXPECT_EQ(pending.last().from, local(2025, 12, 28));
    QTest::mouseClick(page->findChild<QPushButton *>("Day"), Qt::LeftButton);
    // Back in day mode the page shows 31 December itself and not the 28th, so the step moved the
    // date and not merely the start of the week.
    EXPECT_EQ(page->calendarDateLabel->text(), "Wednesday, Dec 31");
    EXPECT_EQ(pending.last().from, local(2025, 12, 31));

    // The last request came from the click on "Day"; the one before it is the week's, still
    // without an answer.
    const int weekBefore = int(pending.size()) - 2;
    pending.last().reply({event("current", local(2025, 12, 31, 9), local(2025, 12, 31, 10))});
    // The week's answer arrives after the day's. If the page took any reply that came in, "late"
    // would replace "current", though the page no longer shows that week.
    pending[weekBefore].reply({event("late", local(2025, 12, 29, 9), local(2025, 12, 29, 10))});
    drainMainQueue();
    ASSERT_EQ(page->calendarEvents.size(), 1);
    EXPECT_EQ(page->calendarEvents[0].id, "current");
    ASSERT_EQ(blocks().size(), 1);
    // The container has to take the size of a newly built grid, or the scroll area would work with
    // an old height or width.
    EXPECT_EQ(page->calendarContainer->size(), page->calendarGridView->size());

    QTest::mouseClick(page->findChild<QPushButton *>("Today"), Qt::LeftButton);
    EXPECT_EQ(page->calendarDateLabel->text(), "Today, Jan 5");
}

TEST_F(CalendarPageTest, ClickOpensThePopoverAndJoinOpensOnlyWebLinks)
{
    // Records the calls made to open a link, so the test can tell what would have been opened.
    FakeWorkspace workspace;
    page->calendarViewModeChanged(1);
    CalendarEvent weekly = event("standup@1", local(2026, 1, 5, 9), local(2026, 1, 5, 10));
    weekly.meetingLink = "https://meet.example.com/abc";
    // A copy with the same title, as a repeating event has, told apart by its id, its day and its
    // link. The popover must take its details from the block that was clicked.
    CalendarEvent next = weekly;
    next.id = "standup@2";
    next.startDate = local(2026, 1, 6, 9);
    next.endDate = local(2026, 1, 6, 10);
    next.meetingLink = "javascript:alert(1)";
    CalendarEvent overlap = event("Design review", local(2026, 1, 5, 9, 30), local(2026, 1, 5, 11));
    overlap.location = "Room 4";
    // The end of an all-day event is the midnight after its last day, so this one covers the 7th
    // and the 8th.
    CalendarEvent trip = event("Conference", local(2026, 1, 7), local(2026, 1, 9), true);
    // Runs past midnight, from 18:00 on the 8th to 9:00 on the 9th, so a week holds a timed event
    // that touches two days.
    CalendarEvent night = event("Release", local(2026, 1, 8, 18), local(2026, 1, 9, 9));
    pending.last().reply({weekly, overlap, next, trip, night});
    drainMainQueue();
    keepPicture(page.get(), "calendar-week");

    CalendarEventBlockView *second = nullptr;
    for (auto *b : blocks())
        if (b->event().id == "standup@2")
            second = b;
    ASSERT_TRUE(second);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(page->calendarPopover);
    // The first ten characters hold the weekday and the day, which is enough to tell the second
    // occurrence from the first on Monday.
    EXPECT_EQ(page->calendarPopover->findChild<QLabel *>("when")->text().left(10), "Tue, Jan 6");
    EXPECT_FALSE(page->calendarPopover->joinButton()) << "javascript: gives no button";

    for (auto *b : blocks())
        if (b->event().id == "standup@1")
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(page->calendarPopover);
    ASSERT_TRUE(page->calendarPopover->joinButton());
    keepPicture(page->calendarPopover, "calendar-popover");
    QTest::mouseClick(page->calendarPopover->joinButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.calls, QStringList{"openURL(https://meet.example.com/abc)"});

    // Calls the slot directly with a button the popover did not make. Leaving out the join button
    // is not enough: openMeetingLink has to look at the scheme itself, so a file: address adds no
    // call.
    QPushButton forged;
    forged.setProperty("identifier", "file:///etc/passwd");
    page->openMeetingLink(&forged);
    EXPECT_EQ(workspace.calls.size(), 1);

    page->calendarViewModeChanged(0);
    pending.last().reply({weekly, overlap});
    drainMainQueue();
    keepPicture(page.get(), "calendar-day");
    // Both events of 5 January show in the day view, though their times overlap.
    EXPECT_EQ(blocks().size(), 2);
}

// A keyboard user meets the week's events in time order, day by day, each named by its title and
// time; Return shows an event's details in a dialog a screen reader finds by the event's title, its
// join button has the keys and opens the link, and Escape closes it with the keys back on the event.
TEST_F(CalendarPageTest, EventsAreReachedInTimeOrderAndOpenedByTheKeys)
{
    FakeWorkspace workspace;
    CalendarEvent standup = event("Standup", local(2026, 1, 5, 9), local(2026, 1, 5, 10));
    standup.meetingLink = "https://meet.example.com/abc";
    // Given out of order, so the order of the stops must come from the times. "Offsite" lasts all
    // day and comes before "Breakfast" at 8:00, but after the whole of the day before.
    const QList<CalendarEvent> events = {
        event("Review", local(2026, 1, 5, 11), local(2026, 1, 5, 12)),
        event("Breakfast", local(2026, 1, 6, 8), local(2026, 1, 6, 9)),
        event("Offsite", local(2026, 1, 6), local(2026, 1, 7), true),
        event("Design", local(2026, 1, 5, 9, 30), local(2026, 1, 5, 10, 30)),
        standup,
    };
    openPage(QSize(1100, 800), 1, events);
    const QList<QWidget *> stops = TabWalk::stops(page.get());
    QStringList reached;
    for (QWidget *w : stops)
        if (qobject_cast<CalendarEventBlockView *>(w))
            reached << AccessibleTree::nameOf(w);
    EXPECT_EQ(reached.join(" → ").toStdString(),
              "Standup, 9:00 AM → Design, 9:30 AM → Review, 11:00 AM → Offsite, All day → Breakfast, 8:00 AM");
    // The events are the schedule's stops: the area around them is none of its own.
    EXPECT_FALSE(stops.contains(page->calendarScrollView.data())) << TabWalk::names(stops).join(" → ").toStdString();

    // A QPointer turns null when its widget is deleted; the end of the test uses this to see that
    // the blocks were built again.
    QPointer<CalendarEventBlockView> block;
    for (QWidget *w : stops)
        if (AccessibleTree::nameOf(w) == "Standup, 9:00 AM")
            block = qobject_cast<CalendarEventBlockView *>(w);
    ASSERT_TRUE(block);
    block->setFocus(Qt::TabFocusReason);
    QTest::keyClick(block, Qt::Key_Return);
    QPointer<CalendarEventPopover> popover = page->calendarPopover;
    ASSERT_TRUE(popover);
    // A window becomes active through the event loop, and the focus inside it cannot be relied on
    // before that.
    ASSERT_TRUE(waitUntil([&] { return popover->isActiveWindow(); }));
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(popover.data());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), "Standup");
    // Among the application's windows as a screen reader lists them (a popup is left out).
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    bool listed = false;
    // The condition also covers a null app; listed then stays false and the check below fails
    // without a crash.
    for (int i = 0; app && i < app->childCount(); ++i)
        listed = listed || app->child(i)->object() == popover.data();
    EXPECT_TRUE(listed);
    QPushButton *join = popover->joinButton();
    ASSERT_TRUE(join);
    EXPECT_EQ(QApplication::focusWidget(), join);
    QTest::keyClick(join, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), join) << "Tab left the popover";
    QTest::keyClick(join, Qt::Key_Return);
    EXPECT_EQ(workspace.calls, QStringList{"openURL(https://meet.example.com/abc)"});

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The popover need not be gone when the key press returns, so the test waits for its deletion
    // before it looks at the focus.
    EXPECT_TRUE(waitUntil([&] { return !popover; }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == block.data(); }))
        << "the focus is on " << AccessibleTree::nameOf(QApplication::focusWidget()).toStdString();

    // Space opens it too; the events built again while it shows keep the keys on the event's new block.
    QTest::keyClick(block, Qt::Key_Space);
    popover = page->calendarPopover;
    ASSERT_TRUE(popover);
    ASSERT_TRUE(waitUntil([&] { return popover->isActiveWindow(); }));
    // Fetches again while the popover is open, so the block that opened it is replaced behind it.
    page->refreshOnShow();
    pending.last().reply(events);
    drainMainQueue();
    // The check after Escape means something only if the old block is gone; otherwise the focus
    // could simply return to it.
    ASSERT_FALSE(block) << "the events were not built again";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !popover; }));
    // The old pointer is null by now, so the new block is recognised by its accessible name and by
    // lying inside the grid.
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && page->calendarGridView->isAncestorOf(focused)
                && AccessibleTree::nameOf(focused) == "Standup, 9:00 AM")
        << "the focus is on " << AccessibleTree::nameOf(focused).toStdString();
}

// The real service reads the local store off the main thread and hands the week to the tab.
TEST_F(CalendarPageTest, ShowsLocalEventsThroughTheService)
{
    FakeCalendarStore &store = context.calendarStore;
    CalendarStore::Calendar work{"work", "Work", QColor("#ff8800")};
    store.setCalendars({work});
    store.setEvents({FakeCalendarStore::event("l1", "Planning", local(2026, 1, 5, 10), local(2026, 1, 5, 11), work)});
    // Set by hand, as this test is about reading and not about asking for access.
    context.calendarService.hasCalendarAccess = true;
    // Keeps its own fetchEvents, unlike the fixture's page, so the request goes through the
    // context's calendar service to the fake store.
    CalendarPage real(context);
    real.resize(1000, 800);
    real.ensureBuilt();
    real.refreshOnShow();
    // The store is read on another thread, so the blocks turn up some time after refreshOnShow()
    // has returned.
    EXPECT_TRUE(waitUntil([&] { return real.calendarGridView && !real.calendarGridView->findChildren<CalendarEventBlockView *>().isEmpty(); }));
    ASSERT_TRUE(real.calendarGridView);
    EXPECT_EQ(real.calendarGridView->findChildren<CalendarEventBlockView *>()[0]->event().title, "Planning");
    EXPECT_FALSE(store.readOnMainThread());
}

// With access off the tab says so and its button asks; a grant fills the grid.
TEST_F(CalendarPageTest, AccessOffIsShownWithAButtonThatAsks)
{
    FakePermissions permissions;
    // Nothing has been decided yet, and the next line fixes the answer to the question, so one
    // click can lead from the hint to a filled grid.
    permissions.set(PermissionKind::calendar, PermissionStatus::notDetermined);
    permissions.setRequestOutcome(PermissionKind::calendar, PermissionStatus::authorized);
    FakeCalendarStore &store = context.calendarStore;
    CalendarStore::Calendar work{"work", "Work", QColor("#ff8800")};
    store.setCalendars({work});
    store.setEvents({FakeCalendarStore::event("l1", "Planning", local(2026, 1, 5, 10), local(2026, 1, 5, 11), work)});
    context.calendarService.hasCalendarAccess = false;
    CalendarPage real(context);
    real.resize(1000, 800);
    real.ensureBuilt();
    real.show();
    real.refreshOnShow();
    ASSERT_TRUE(real.calendarAccessHint);
    EXPECT_TRUE(real.calendarAccessHint->isVisible());
    EXPECT_EQ(real.calendarAccessHint->findChild<ElidingLabel *>("calendarAccessHintText")->text(),
              "⚠️ Calendar access is off: local events are not shown");
    auto *allow = real.calendarAccessHint->findChild<QPushButton *>("calendarAccessButton");
    ASSERT_TRUE(allow);
    // A button squeezed to no width would still answer click(), which does not need the mouse to
    // reach it.
    EXPECT_GT(allow->width(), 0);
    allow->click();
    EXPECT_EQ(permissions.requests(), QStringList{"calendar"});
    // The answer and the fetch that follows it take their time. An ASSERT, because the checks
    // below describe the page after the grant.
    ASSERT_TRUE(waitUntil([&] {
        return real.calendarGridView && !real.calendarGridView->findChildren<CalendarEventBlockView *>().isEmpty();
    }));
    EXPECT_TRUE(context.calendarService.hasCalendarAccess);
    EXPECT_FALSE(real.calendarAccessHint->isVisible());
    context.calendarService.hasCalendarAccess = false;
}

// The tab at the page sizes of the default and the smallest window: empty, full of long events, with
// an event's popover open and with calendar access off; no text cut without "…", nothing drawn over
// another, the popover on the screen.
TEST_F(CalendarPageTest, EveryStateIsLaidOutAtBothPageSizes)
{
    // Long enough to need shortening or wrapping in a narrow column, so text that is cut without
    // "…" comes to light.
    const QString longTitle = "Quarterly planning review with the product, design and engineering leads";
    QList<CalendarEvent> many;
    for (int day = 4; day <= 10; ++day) {
        for (int i = 0; i < 5; ++i) {
            CalendarEvent e = event(QString("%1 (%2)").arg(longTitle).arg(i), local(2026, 1, day, 8 + 2 * i, 15 * i),
                                    local(2026, 1, day, 9 + 2 * i, 30));
            e.location = "Conference room 4B, second floor, north wing of the main building";
            e.meetingLink = "https://meet.example.com/abc-defg-hij";
            // Eight guests and a long note make the popover tall, which is the hard case for
            // keeping it on the screen.
            for (int a = 0; a < 8; ++a)
                e.attendees << CalendarEvent::EventAttendee{QString("person%1@example.com").arg(a),
                                                            QString("Alexandra Richardson-Montgomery %1").arg(a)};
            e.notes = QString("Bring the figures for the second quarter and the hiring plan. ").repeated(6);
            many << e;
        }
        // Two that overlap the first, and one all day.
        many << event(longTitle + " (overlap)", local(2026, 1, day, 8, 30), local(2026, 1, day, 10))
             << event(longTitle + " (short)", local(2026, 1, day, 12), local(2026, 1, day, 12, 20))
             << event(longTitle + " (all day)", local(2026, 1, day), local(2026, 1, day + 1), true);
    }
    // The popover needs events to click on, so its state has them as well. With access off the
    // page shows its hint, which takes room from the grid.
    const struct State {
        const char *name;
        int mode;
        bool events;
        bool popover;
        bool access;
    } states[] = {
        {"empty day", 0, false, false, true},   {"empty week", 1, false, false, true},
        {"loaded day", 0, true, false, true},   {"loaded week", 1, true, false, true},
        {"popover", 1, true, true, true},       {"access off", 0, true, false, false},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        for (const State &state : states) {
            SCOPED_TRACE(state.name);
            // Set before openPage, because the new page decides on its hint while it is built and
            // shown.
            context.calendarService.hasCalendarAccess = state.access;
            ASSERT_NO_FATAL_FAILURE(openPage(size, state.mode, state.events ? many : QList<CalendarEvent>{}));
            if (state.popover) {
                ASSERT_FALSE(blocks().isEmpty());
                // Takes the last block in the list; the content is equally long for all events, so
                // which one opens does not matter much to the layout.
                QTest::mouseClick(blocks().last(), Qt::LeftButton);
                ASSERT_TRUE(page->calendarPopover);
                drainMainQueue();
            }
            LayoutCheck::Options options;
            // Tells the check that the popover lies over the page on purpose; without this entry
            // it would count as drawn over the events.
            options.overlays << LayoutCheck::Overlay{"CalendarEventPopover", {}, "a popup over the page"};
            const QStringList faults = LayoutCheck::faults(page.get(), options);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            page.reset();
            // Old requests must go with their page: the next openPage would otherwise find pending
            // filled even if its own page had asked for nothing, and would answer a page that is
            // gone.
            pending.clear();
        }
    }
    context.calendarService.hasCalendarAccess = false;
}

namespace {

// Whether the lines drawn for a title break only between its words: every line but the last holds
// whole words, and the last either ends the title or ends with "…" after whole words (or is the one
// word that did not fit, cut).
::testing::AssertionResult brokenAtWords(const QString &title, const QStringList &lines)
{
    // Compared word by word, with runs of spaces in the title counted as one, so spacing alone
    // cannot cause a failure.
    const QStringList words = title.simplified().split(' ', Qt::SkipEmptyParts);
    // Index of the title's word expected next. It runs on from line to line, so a word that is
    // skipped, repeated or split shows up as a mismatch.
    qsizetype next = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const bool cut = line.endsWith(QString::fromUtf8("…"));
        if (cut)
            line.chop(1);
        const QStringList lineWords = line.split(' ', Qt::SkipEmptyParts);
        for (int k = 0; k < lineWords.size(); ++k) {
            // Part of a word passes just when it stands alone on a cut line: "onboar…" may stand
            // for "onboarding", while "the onboar…" fails, as "the…" would have fitted.
            const bool lastWordOfCut = cut && k == lineWords.size() - 1 && lineWords.size() == 1;
            // The bound is tested first, so words[next] is not read past the end when the lines
            // hold more words than the title.
            if (next >= words.size()
                || (lineWords[k] != words[next] && !(lastWordOfCut && words[next].startsWith(lineWords[k]))))
                return ::testing::AssertionFailure()
                    << "line " << i << " \"" << lines[i].toStdString() << "\" of \"" << title.toStdString()
                    << "\" breaks a word";
            ++next;
        }
        // Nothing may follow "…", because a reader takes it for the end of what is shown.
        if (cut && i != lines.size() - 1)
            return ::testing::AssertionFailure() << "a line after the cut of \"" << title.toStdString() << "\"";
    }
    // An empty list also succeeds, so a block with no room for a title passes.
    return ::testing::AssertionSuccess();
}

} // namespace

// Three all-day events over a 7:00 event, and a week of 30-minute events overlapping four at a
// time: every pill stays clear of the blocks, no title is broken inside a word, no time is cut.
TEST_F(CalendarPageTest, PillsStayReadableOverASevenOClockEventAndNarrowBlocksCutAtWords)
{
    QList<CalendarEvent> events{
        event("Conference: KubeCon", local(2026, 1, 5), local(2026, 1, 6), true),
        event("Birthday", local(2026, 1, 5), local(2026, 1, 6), true),
        event("Company holiday in Bavaria", local(2026, 1, 5), local(2026, 1, 6), true),
        event("Early standup with the platform team", local(2026, 1, 5, 7), local(2026, 1, 5, 7, 45)),
    };
    const QStringList titles{"Planning — quarterly roadmap", "Lunch", "Design review of the onboarding flow",
                             "1:1 with Bob"};
    for (int day = 4; day <= 10; ++day) {
        for (int i = 0; i < titles.size(); ++i)
            events << event(titles[i] + QString(" #%1").arg(day), local(2026, 1, day, 10, 10 * i),
                            local(2026, 1, day, 10, 10 * i + 30));
        // Taller pairs, where the time and two lines of title are drawn.
        events << event("Planning — quarterly roadmap", local(2026, 1, day, 13), local(2026, 1, day, 14))
               << event("Lunch", local(2026, 1, day, 13, 15), local(2026, 1, day, 14, 15));
    }
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(mode == 0 ? "day" : "week");
            SCOPED_TRACE(size.width());
            // With access on, the hint does not take up height and the grid has its usual place.
            context.calendarService.hasCalendarAccess = true;
            ASSERT_NO_FATAL_FAILURE(openPage(size, mode, events));
            keepPicture(page.get(), QString("calendar-pills-%1-%2").arg(mode == 0 ? "day" : "week").arg(size.width()));

            QList<CalendarEventBlockView *> pills, timed;
            for (auto *b : blocks())
                (b->kind() == CalendarEventBlockView::Kind::allDayPill ? pills : timed) << b;
            // The three all-day events lie on 5 January, the day of the clock, so the day view and
            // the week view both show exactly three.
            ASSERT_EQ(pills.size(), 3);
            ASSERT_FALSE(timed.isEmpty());
            for (auto *pill : pills) {
                // Each pill is compared with every timed block; the event at 7:00 is the one that
                // would slip under a stack of three.
                for (auto *block : timed)
                    EXPECT_FALSE(pill->geometry().intersects(block->geometry()))
                        << pill->event().title.toStdString() << " under " << block->event().title.toStdString();
                EXPECT_TRUE(brokenAtWords(pill->event().title, pill->shownTitleLines()));
            }
            for (auto *block : timed) {
                EXPECT_TRUE(brokenAtWords(block->event().title, block->shownTitleLines()));
                const QString time = block->shownTime();
                // A time may be left out or shortened, but not with "…": half a time could be read
                // as another one.
                EXPECT_FALSE(time.contains(QString::fromUtf8("…"))) << time.toStdString();
                EXPECT_TRUE(time.isEmpty() || block->timeText().startsWith(time)) << time.toStdString();
                // A shortened time must end where a space follows in the full text, so "10:0" out
                // of "10:00 AM" fails. Equal texts are dealt with first, so at() gets no index
                // past the end.
                EXPECT_TRUE(time.isEmpty() || time == block->timeText() || block->timeText().at(time.size()) == ' ')
                    << time.toStdString() << " of " << block->timeText().toStdString();
            }
            LayoutCheck::Options options;
            const QStringList faults = LayoutCheck::faults(page.get(), options);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            page.reset();
            pending.clear();
        }
    }
    context.calendarService.hasCalendarAccess = false;
}

// Titles, hour grid, blocks and popover in the locale's own formats, laid out whole at both sizes.
TEST_F(CalendarPageTest, EveryLocaleWritesItsOwnDatesAndTheyFit)
{
    // Tuesday 15 December 2026, a day and a month of two digits each, which gives the dates more
    // width than early January would.
    clock.reset();
    clock = std::make_unique<FakeScheduler>(local(2026, 12, 15, 9, 0));
    struct Case {
        QLocale locale;
        // The same Tuesday lies in the week 13 to 19 where weeks begin on Sunday and in 14 to 20
        // where they begin on Monday. "Today" stays English; the date beside it follows the
        // locale.
        QString day, week, hour, block;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Today, Dec 15", "Dec 13 – Dec 19, 2026", "3 PM", "3:00 PM"},
        {QLocale::c(), "Today, Dec 15", "Dec 13 – Dec 19, 2026", "3 PM", "3:00 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "Today, 15. Dez.", "14.–20. Dez. 2026", "15:00", "15:00"},
        {QLocale(QLocale::French, QLocale::France), "Today, 15 déc.", "14–20 déc. 2026", "15:00", "15:00"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "Today, 12月15日", "2026年12月13日–19日", "15:00", "15:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Comes before the page is opened, so titles, hours and blocks are all written in this
        // locale.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(CalendarPage::formatCalendarDate(local(2026, 12, 15, 10)), c.day);
        // Asks with the Wednesday and not with the clock's day: any day of a week has to give the
        // same title.
        EXPECT_EQ(CalendarPage::formatCalendarWeekRange(local(2026, 12, 16)), c.week);
        EXPECT_EQ(CalendarEvent::clockTime(local(2026, 12, 15, 15)), c.block);
        const QList<CalendarEvent> events{event("Review", local(2026, 12, 15, 15), local(2026, 12, 15, 16)),
            event("Standup", local(2026, 12, 16, 9, 30), local(2026, 12, 16, 10))};
        for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
            for (const int mode : {0, 1}) {
                SCOPED_TRACE(mode == 0 ? "day" : "week");
                ASSERT_NO_FATAL_FAILURE(openPage(size, mode, events));
                // The page's own label must agree with the format function tested above, in either
                // mode.
                EXPECT_EQ(page->calendarDateLabel->text(), mode == 0 ? c.day : c.week);
                ASSERT_FALSE(blocks().isEmpty());
                QTest::mouseClick(blocks().first(), Qt::LeftButton);
                ASSERT_TRUE(page->calendarPopover);
                drainMainQueue();
                keepPicture(page.get(), QString("calendar-%1-%2-%3").arg(c.locale.name()).arg(mode).arg(size.width()));
                LayoutCheck::Options options;
                options.overlays << LayoutCheck::Overlay{"CalendarEventPopover", {}, "a popup over the page"};
                const QStringList faults = LayoutCheck::faults(page.get(), options);
                EXPECT_TRUE(faults.isEmpty()) << size.width() << "×" << size.height() << ":\n" << faults.join('\n').toStdString();
                page.reset();
                pending.clear();
            }
        }
    }
}

// The grid follows the page when the window grows or shrinks, in the day and the week view, with
// its blocks and pills inside it; at the default page size a week fits without scrolling sideways
// in every locale.
TEST_F(CalendarPageTest, TheGridFollowsThePageBothWaysAndAWeekFitsTheDefaultSize)
{
    QList<CalendarEvent> events;
    for (int day = 4; day <= 10; ++day) {
        events << event(QString("Seven o'clock call #%1").arg(day), local(2026, 1, day, 7), local(2026, 1, day, 8))
               << event(QString("Planning the quarterly roadmap #%1").arg(day), local(2026, 1, day, 10),
                        local(2026, 1, day, 11))
               << event(QString("Company offsite in the mountains #%1").arg(day), local(2026, 1, day),
                        local(2026, 1, day + 1), true);
    }
    const QSize defaultSize(1020, 770), smallest(720, 620), wide(1240, 900);
    // Each pair is an opening size and the size after it. Growing and shrinking are both needed: a
    // grid that only ever widens passes the first and fails the second.
    const struct {
        QSize from, to;
    } resizes[] = {{smallest, defaultSize}, {defaultSize, smallest}, {smallest, wide}, {wide, smallest}};
    context.calendarService.hasCalendarAccess = true;
    for (const auto &r : resizes) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(QString("%1 from %2 to %3").arg(mode == 0 ? "day" : "week").arg(r.from.width()).arg(r.to.width())
                             .toStdString());
            ASSERT_NO_FATAL_FAILURE(openPage(r.from, mode, events));
            // The frames before the change, for notFollowing() to find widgets that stayed as they
            // were when the page changed its size.
            const LayoutCheck::Frames before = LayoutCheck::frames(page.get());
            page->resize(r.to);
            drainMainQueue();
            keepPicture(page.get(), QString("calendar-resized-%1-%2-%3").arg(mode).arg(r.from.width()).arg(r.to.width()));

            CalendarTimeGridView *grid = page->calendarGridView;
            ASSERT_TRUE(grid);
            const int room = page->calendarScrollView->viewport()->width();
            // The least width the grid can have: 88 beside the day columns, plus the minimum width
            // of a column for every day shown.
            const int needed = int(88 + grid->days.size() * grid->config.dayColMinWidth);
            if (needed <= room) {
                // As wide as the view, less the 20 points the page keeps beside the scroll bar.
                EXPECT_LE(grid->width(), room);
                EXPECT_GE(grid->width(), room - 20);
            } else {
                // Too narrow for its columns, the grid keeps its least width and runs past the
                // view, so the user scrolls sideways.
                EXPECT_EQ(grid->width(), needed);
            }
            EXPECT_EQ(page->calendarContainer->size(), grid->size());
            // After the resize the blocks must have moved with their columns; one left at an old
            // position would stick out of a grid that has shrunk.
            for (auto *block : blocks())
                EXPECT_TRUE(grid->rect().contains(block->geometry())) << block->event().title.toStdString();
            const QStringList faults = LayoutCheck::faults(page.get()) + LayoutCheck::notFollowing(page.get(), before);
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            page.reset();
            pending.clear();
        }
    }

    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::French, QLocale::France), QLocale(QLocale::Japanese, QLocale::Japan)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        ASSERT_NO_FATAL_FAILURE(openPage(defaultSize, 1, events));
        // Fewer days would fit easily and make the two checks below say nothing.
        ASSERT_EQ(page->calendarGridView->days.size(), 7);
        EXPECT_LE(page->calendarGridView->width(), page->calendarScrollView->viewport()->width());
        // A maximum of 0 means the scroll bar has nowhere to go, so all seven days are in view at
        // once.
        EXPECT_EQ(page->calendarScrollView->horizontalScrollBar()->maximum(), 0) << "the seventh day is a scroll away";
        page.reset();
        pending.clear();
    }
    context.calendarService.hasCalendarAccess = false;
}

// A week over two months has the longest titles ("30. Nov. – 6. Dez. 2026"): the title shows whole
// between the arrows, which move aside for it.
TEST_F(CalendarPageTest, AWeekOverTwoMonthsShowsItsWholeTitle)
{
    clock.reset();
    // Wednesday 2 December 2026. The three locales below start the week on Monday, so it runs from
    // 30 November to 6 December and its title names two months.
    clock = std::make_unique<FakeScheduler>(local(2026, 12, 2, 9, 0));
    for (const QLocale &locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
            // The title does not depend on events, so an empty week is enough.
            ASSERT_NO_FATAL_FAILURE(openPage(size, 1, {}));
            keepPicture(page.get(), QString("calendar-two-months-%1-%2").arg(locale.name()).arg(size.width()));
            QLabel *title = page->calendarDateLabel;
            // The exact text is pinned for German; for the other two locales the test asks just
            // that the title fits, whatever its wording.
            if (locale.language() == QLocale::German) {
                EXPECT_EQ(title->text(), QString::fromUtf8("30. Nov. – 6. Dez. 2026"));
            }
            // Measured in the label's own font: a title wider than its label would be cut at the
            // end.
            EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
            auto *next = page->findChild<QPushButton *>("Next");
            auto *today = page->findChild<QPushButton *>("Today");
            ASSERT_TRUE(next && today);
            // right() is the last column a widget covers, so one more is the first free one.
            // "Next" may start there and "Today" after it; neither may lie over its left
            // neighbour.
            EXPECT_GE(next->x(), title->geometry().right() + 1);
            EXPECT_GE(today->x(), next->geometry().right() + 1);
            const QStringList faults = LayoutCheck::faults(page.get());
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            page.reset();
            pending.clear();
        }
    }
}
