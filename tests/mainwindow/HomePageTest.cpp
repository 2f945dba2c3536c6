/*
 * Checks the Home page's geometry, routing, calendar card and refresh behaviour against fakes for
 * the clock, agent, calendar and audio. The static helpers for the column, date line and chip
 * table are tested without a page. HomePageTest builds a page whose feature hooks log instead of
 * acting, triggers a refresh, click or query, then reads the log, the recorded navigations or
 * child widgets found by object name. Delays pass when a test advances the fake clock, while
 * calendar answers arrive through the event loop and are awaited with waitUntil. HomeLaidOutTest
 * puts the real page in a whole main window and walks it through successive states. Both fixtures
 * clear the shared audio player before and after a test, because it outlives them.
 */
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "calls/CallRecorder.h"
#include "calls/EmbeddedVideoCallView.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "platform/WebViewFactory.h"
#include "design/DesignColors.h"
#include "design/Symbols.h"
#include "mainwindow/home/PanelFade.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeWebView.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records which of the other Home features' hooks ran, and with what.
class RecordingHomePage : public HomePage {
public:
    using HomePage::HomePage;
    // Hook names in call order, with the query appended for processQuickAction. Grows in step with
    // playerHeld, so the same index in both lists describes the same call.
    QStringList ran;
    // Whether the shared player still held an answer when the hook ran.
    QList<bool> playerHeld;

    void showLatestNews() override { record("showLatestNews"); }
    void showRecentNotes() override { record("showRecentNotes"); }
    void showTodaySchedule() override { record("showTodaySchedule"); }
    // Keeps the query after a colon, so a test can tell that the text was passed on unchanged,
    // even when it is empty: "" is logged as "processQuickAction:".
    void processQuickAction(const QString &query) override { record("processQuickAction:" + query); }
    void checkGmailAccessAndLoadEmails() override { record("checkGmailAccessAndLoadEmails"); }
    void showGmailPopup() override { record("showGmailPopup"); }
    void startAllBackgroundCaches() override { record("startAllBackgroundCaches"); }

private:
    // Samples the shared player at the moment the hook runs. Looking after the click could not
    // tell whether the player was dropped before the action or after it.
    void record(const QString &what)
    {
        ran << what;
        playerHeld << (AudioPlayerService::shared().audioPlayer() != nullptr);
    }
};

// Makes a timed event of 1800 seconds, half an hour. An event starting at 23:00 therefore ends at
// 23:30 and stays within its day, which the day-filter test relies on for "Yesterday".
CalendarEvent event(const QString &title, const QDateTime &start)
{
    CalendarEvent e;
    e.title = title;
    e.startDate = start;
    e.endDate = start.addSecs(1800);
    return e;
}

// Picks the card's direct children tagged "calendar-event" in their identifier property. The
// accent bar and icon carry no such tag, and nested labels are left out because the search does
// not descend.
QList<QWidget *> calendarChildren(QWidget *card)
{
    QList<QWidget *> out;
    for (QWidget *w : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->property("identifier").toString() == "calendar-event")
            out << w;
    }
    return out;
}

class HomePageTest : public ::testing::Test {
protected:
    // Building and showing the page may already run hooks, at once or from the main queue. The
    // queue is drained first and both logs are emptied last, so a test sees just the calls it
    // causes itself.
    void SetUp() override
    {
        AudioPlayerService::shared().stopAndClear();
        page = std::make_unique<RecordingHomePage>(context);
        page->resize(1200, 800);
        page->show();
        page->ensureBuilt();
        drainMainQueue();
        page->ran.clear();
        page->playerHeld.clear();
    }
    // The page goes first, while the context and clock it was built on still exist. The shared
    // player is then cleared before the players member is destroyed.
    void TearDown() override
    {
        page.reset();
        AudioPlayerService::shared().stopAndClear();
    }

    // Takes the date from the fake clock, not the machine, so events built with it count as today
    // for the page whatever day the tests run.
    QDateTime today(int hour, int minute = 0) const
    {
        return QDateTime(clock.now().toLocalTime().date(), QTime(hour, minute), Qt::LocalTime);
    }

    // Stands at 9:00 local time on 5 January 2026 and moves on by advance(). Declared ahead of
    // context and page, so it is constructed before them and, as members die in reverse order,
    // destroyed after them.
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAudioPlayer::Factory players;
    FakePageContext context;
    // An alias into context, so it has to be declared after it.
    FakeCalendarStore &store = context.calendarStore;
    std::unique_ptr<RecordingHomePage> page;
};

TEST(HomeColumnTest, WidthAndLeftEdgeFollowTheContentWidth)
{
    // The rows fit a width of content − 96 held between 520 and 900, centred, with a left edge of
    // at least 24. For 700: 700 − 96 = 604 and (700 − 604) / 2 = 48. For 500 the width stays at
    // 520, centring would give −10, and the left edge stops at 24.
    const struct {
        int content, width, left;
    } cases[] = {{1200, 900, 150}, {600, 520, 40}, {500, 520, 24}, {1000, 900, 50}, {700, 604, 48}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const QRect column = HomePage::homeColumn(c.content);
        EXPECT_EQ(column.width(), c.width);
        EXPECT_EQ(column.left(), c.left);
    }
}

TEST(HomeDateLineTest, DateAloneOrWithTheWeatherAfterThreeSpaces)
{
    // The expected text has English day and month names and a 12-hour clock, so the default locale
    // is pinned and the result does not depend on the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 5), Qt::LocalTime);
    EXPECT_EQ(HomePage::homeDateLine(at, std::nullopt), QString::fromUtf8("Monday, March 2 · 2:05 PM"));
    // An empty weather string counts the same as no weather: no trailing spaces are left behind
    // the time.
    EXPECT_EQ(HomePage::homeDateLine(at, QString()), QString::fromUtf8("Monday, March 2 · 2:05 PM"));
    EXPECT_EQ(HomePage::homeDateLine(at, QString::fromUtf8("☀️ 21° Sunny")),
              QString::fromUtf8("Monday, March 2 · 2:05 PM   ☀️ 21° Sunny"));
}

TEST(QuickActionChipTest, TableAndFramesForSeveralCardWidths)
{
    // The order of the table matters: the index gives a chip its place in the row, and the query
    // is the text the dispatcher matches. The label "News" and the query "news" differ in case,
    // and the dispatcher is case-sensitive.
    const auto chips = HomePage::quickActionChips();
    ASSERT_EQ(chips.size(), 4);
    const QStringList labels{"News", "Notes", "Research", "Gmail"};
    const QStringList queries{"news", "notes", "deep_research", "gmail"};
    const QStringList symbols{"newspaper.fill", "note.text", "brain.head.profile", "envelope.fill"};
    const QStringList icons{"📰", "📝", "🧠", "✉️"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chips[i].label, labels[i]);
        EXPECT_EQ(chips[i].query, queries[i]);
        EXPECT_EQ(chips[i].sfSymbol, symbols[i]);
        EXPECT_EQ(chips[i].icon, icons[i]);
    }
    EXPECT_EQ(chips[0].tint, QColor::fromRgbF(0.2, 0.6, 1.0));
    EXPECT_EQ(chips[2].tint, DesignColors::primary());

    // x = (C − 282) / 2 + 74 i, y = 76.
    const struct {
        // The row is 282 wide: four chips of 60 and three gaps of 14, hence the step of 74. A card
        // of 440 gives (440 − 282) / 2 = 79; 441 also gives 79, because the half point is cut off.
        int card;
        int firstX;
    } cases[] = {{440, 79}, {282, 0}, {500, 109}, {441, 79}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.card);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(HomePage::chipFrame(i, c.card), QRect(c.firstX + 74 * i, 76, 60, 60));
    }
}

TEST_F(HomePageTest, LayoutAtTwelveHundredByEightHundred)
{
    // A one-line greeting.
    AIPersona &persona = AIPersonaService::shared().currentPersona;
    // The persona belongs to a shared service, so the original greeting is kept and put back
    // below; otherwise later tests would meet the stub. Only EXPECT checks stand in between, since
    // a failing ASSERT would return before the restore.
    const auto greeting = persona.greeting;
    persona.greeting = [](const QString &, int) { return QStringLiteral("Good morning"); };
    page->refreshHomeView();
    // Delivers posted events now, so geometry that is updated through the event queue is settled
    // before it is read.
    QCoreApplication::sendPostedEvents();
    // Column 900 at 150; cards (W − 20) / 2 = 440 wide, 200 high, 30 points under the status row.
    EXPECT_EQ(page->homeCalendarCard->geometry(), QRect(150, 170, 440, 200));
    // The second card starts at 150 + 440 + 20 = 610. Both tops are at 170: the status row's 104,
    // its height of 36, and the gap of 30.
    EXPECT_EQ(page->homeQuickActionsCard->geometry(), QRect(610, 170, 440, 200));
    EXPECT_EQ(page->homeStatusRow->geometry(), QRect(150, 104, 900, 36));
    EXPECT_EQ(page->latestButton->geometry(), QRect(900, 49, 140, 32));
    EXPECT_EQ(page->latestButton->text(), QString::fromUtf8("🎙️ Latest"));
    EXPECT_EQ(page->welcomeLabel->x(), 150);
    // The greeting ends at 150 + 740 = 890, which leaves 10 points before the Latest button at
    // 900. This width is what makes the long greeting below wrap.
    EXPECT_EQ(page->welcomeLabel->width(), 740);

    // A greeting that wraps to two lines pushes the status row and the cards down together.
    persona.greeting = [](const QString &, int) {
        return QStringLiteral("Good morning, Ada Lovelace. Ready to make the most of a long and busy day?");
    };
    page->refreshHomeView();
    QCoreApplication::sendPostedEvents();
    // The one-line greeting is taken as 50 high, so anything above that is the distance the rows
    // below must move. Measuring it from the label keeps the check independent of the font's exact
    // line height.
    const int push = page->welcomeLabel->height() - 50;
    EXPECT_GT(push, 0);
    EXPECT_EQ(page->homeStatusRow->geometry(), QRect(150, 104 + push, 900, 36));
    EXPECT_EQ(page->homeCalendarCard->geometry(), QRect(150, 170 + push, 440, 200));
    EXPECT_EQ(page->homeQuickActionsCard->geometry(), QRect(610, 170 + push, 440, 200));
    persona.greeting = greeting;
    page->refreshHomeView();
    QCoreApplication::sendPostedEvents();

    // Chips and captions in the quick-actions card (Qt coordinates: card height 200).
    for (const char *q : {"news", "notes", "deep_research", "gmail"}) {
        auto *chip = page->homeQuickActionsCard->findChild<QAbstractButton *>(QString("chip-") + q);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->property("identifier").toString(), q);
        auto *caption = page->homeQuickActionsCard->findChild<QLabel *>(QString("chip-caption-") + q);
        ASSERT_TRUE(caption);
        // The caption is 12 wider than the chip and starts 6 to its left, so it is centred beneath
        // it, 4 points under the chip's lower edge.
        EXPECT_EQ(caption->geometry(), QRect(chip->x() - 6, chip->y() + 60 + 4, 72, 14));
    }
    const auto *news = page->homeQuickActionsCard->findChild<QAbstractButton *>("chip-news");
    // chipFrame() counts y upwards from the card's bottom, while widget geometry counts down from
    // the top: 200 − 76 − 60 = 64.
    EXPECT_EQ(news->geometry(), QRect(79, 64, 60, 60));
    EXPECT_EQ(Symbols::symbolName(news), "newspaper.fill");

    // A narrower window keeps the chip row centred in the narrower card.
    page->resize(600, 760);
    // At 600 the column is 520 wide, so a card gets (520 − 20) / 2 = 250. That is less than the
    // row's 282, so the first chip starts at −16 and the row reaches 16 past the card on either
    // side.
    EXPECT_EQ(page->homeQuickActionsCard->width(), 250);
    EXPECT_EQ(page->homeQuickActionsCard->findChild<QAbstractButton *>("chip-news")->x(), (250 - 282) / 2);
}

TEST_F(HomePageTest, CardsEnterAfterTheirDelays)
{
    // A second page built here has its entry delays still ahead of it on the fixture's clock, so
    // the alphas can be read before, between and after them.
    auto fresh = std::make_unique<RecordingHomePage>(context);
    fresh->resize(1200, 800);
    fresh->ensureBuilt();
    EXPECT_EQ(PanelFade::alpha(fresh->homeCalendarCard), 0.0);
    EXPECT_EQ(PanelFade::alpha(fresh->homeQuickActionsCard), 0.0);
    // The two steps bracket the delays: the calendar card must be in by 0.1 s, with the quick
    // actions still hidden, and those must be in by 0.18 s in total. This fixes the order of entry
    // as well as the timing.
    clock.advance(0.1);
    EXPECT_EQ(PanelFade::alpha(fresh->homeCalendarCard), 1.0);
    EXPECT_EQ(PanelFade::alpha(fresh->homeQuickActionsCard), 0.0);
    clock.advance(0.08);
    EXPECT_EQ(PanelFade::alpha(fresh->homeQuickActionsCard), 1.0);
}

TEST_F(HomePageTest, DispatcherTable)
{
    // Notes, calendar or schedule, and news match anywhere in the query, while "deep_research" and
    // "gmail" must be the whole query. Matching is case-sensitive, and what matches nothing goes
    // on to processQuickAction. "notes and news" fixes the precedence: the notes test comes before
    // the news test.
    const struct {
        QString query;
        QString action;
    } rows[] = {
        {"notes", "showRecentNotes"},
        {"my notes please", "showRecentNotes"},
        {"Notes", "processQuickAction:Notes"},
        {"calendar", "showTodaySchedule"},
        {"what is my schedule", "showTodaySchedule"},
        {"open calendar now", "showTodaySchedule"},
        {"news", "showLatestNews"},
        {"latest news", "showLatestNews"},
        {"notes and news", "showRecentNotes"},
        {"deep_research", "nav:Research"},
        {"xx deep_research xx", "processQuickAction:xx deep_research xx"},
        {"gmail", "showGmailPopup"},
        {"my gmail", "processQuickAction:my gmail"},
        {"News", "processQuickAction:News"},
        {"", "processQuickAction:"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.query.toStdString());
        page->ran.clear();
        context.navigations.clear();
        page->handleQuickAction(row.query);
        // The "nav:" prefix is this table's own marker for rows that switch tabs instead of
        // running a hook; mid(4) strips it, so "nav:Research" expects "Research". In both branches
        // the other log must stay empty, which rules out a query doing two things.
        if (row.action.startsWith("nav:")) {
            EXPECT_TRUE(page->ran.isEmpty());
            EXPECT_EQ(context.navigations, QStringList{row.action.mid(4)});
        } else {
            EXPECT_EQ(page->ran, QStringList{row.action});
            EXPECT_TRUE(context.navigations.isEmpty());
        }
    }
}

TEST_F(HomePageTest, ChipClickSilencesTheHeldPlayerFirst)
{
    // A finished answer still leaves its player held: it is stopped and dropped before the action.
    bool completed = false;
    AudioPlayerService::shared().play("RIFF-answer", [&] { completed = true; });
    ASSERT_TRUE(AudioPlayerService::shared().audioPlayer());
    ASSERT_EQ(players.created(), 1);
    auto *chip = page->homeQuickActionsCard->findChild<QAbstractButton *>("chip-notes");
    chip->click();
    EXPECT_EQ(page->ran, QStringList{"showRecentNotes"});
    // The hook already found no player, so the stop happened before the action. Were the order
    // reversed, speech started by the action would be cut off by the stop.
    EXPECT_EQ(page->playerHeld, QList<bool>{false});
    EXPECT_FALSE(AudioPlayerService::shared().audioPlayer());
    EXPECT_TRUE(players.record(0).calls.contains("stop"));
    EXPECT_FALSE(players.record(0).player);
    // Silencing an answer is not the same as finishing it: the completion callback must not run
    // when the player is stopped and dropped.
    EXPECT_FALSE(completed);

    // Nothing held: nothing stopped, the action still runs.
    page->ran.clear();
    page->homeQuickActionsCard->findChild<QAbstractButton *>("chip-news")->click();
    EXPECT_EQ(page->ran, QStringList{"showLatestNews"});
    EXPECT_EQ(players.created(), 1);

    // A chip without an identifier does nothing.
    page->ran.clear();
    // A plain button lacks the identifier property that the handler reads its query from. Without
    // a check there, an empty query would go through the dispatcher and reach processQuickAction.
    QPushButton bare;
    page->quickActionIconClicked(&bare);
    EXPECT_TRUE(page->ran.isEmpty());
}

TEST_F(HomePageTest, CalendarCardForSeveralEventCounts)
{
    QWidget *card = page->homeCalendarCard;
    // At most four rows are shown and the rest are counted: 5 events give 4 rows and "+1 more", 7
    // give "+3 more". Exactly four is the edge case, with a full card and no count.
    const struct {
        int events;
        int rows;
        QString more;
    } cases[] = {{0, 0, {}}, {1, 1, {}}, {4, 4, {}}, {5, 4, "+1 more"}, {7, 4, "+3 more"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.events);
        QList<CalendarEvent> events;
        // Handed over latest first: the card sorts them.
        for (int i = c.events - 1; i >= 0; --i)
            events << event(QString("Event %1").arg(i), today(10 + i));
        // The same card is refilled from one case to the next, so the loop also proves that rows,
        // the count and the empty text of the previous case are gone.
        page->updateHomeCalendarCard(events);
        const auto rows = card->findChildren<QWidget *>("calendar-event-row", Qt::FindDirectChildrenOnly);
        int shownRows = 0;
        for (QWidget *r : rows)
            shownRows += r->parent() == card;
        EXPECT_EQ(shownRows, c.rows);
        for (int i = 0; i < shownRows; ++i) {
            // The expected y is written from the card's bottom and turned over: it comes to 52 +
            // 32 i, so the four rows start at 52, 84, 116 and 148, and the last ends at 176 of
            // 200.
            QWidget *row = rows[i];
            // The row takes the card's free width.
            EXPECT_EQ(row->geometry(), QRect(20, 200 - (200 - 80 - 32 * i) - 28, card->width() - 40, 28));
            EXPECT_EQ(row->findChild<QLabel *>("event-title")->text(), QString("Event %1").arg(i));
            EXPECT_EQ(row->findChild<QLabel *>("event-time")->text(), CalendarEvent::clockTime(today(10 + i)));
        }
        auto *more = card->findChild<QLabel *>("calendar-more", Qt::FindDirectChildrenOnly);
        if (c.events == 1) {
            // An all-day event has no start time to show.
            CalendarEvent allDay = event("Company holiday in Bavaria", today(0));
            allDay.isAllDay = true;
            page->updateHomeCalendarCard({allDay});
            auto *time = card->findChild<QLabel *>("event-time");
            ASSERT_TRUE(time);
            EXPECT_EQ(time->text(), "All day");
            // The case's own event goes back in before the checks below, and the count label is
            // looked up afresh because the card has been refilled since the first lookup.
            page->updateHomeCalendarCard(events);
            more = card->findChild<QLabel *>("calendar-more", Qt::FindDirectChildrenOnly);
        }
        EXPECT_EQ(more ? more->text() : QString(), c.more);
        // The count lies under the last row, inside the card.
        if (more && shownRows > 0) {
            EXPECT_GE(more->y(), rows[shownRows - 1]->geometry().bottom() + 1);
            EXPECT_LE(more->geometry().bottom(), card->height() - 1);
        }
        auto *empty = card->findChild<QLabel *>("calendar-empty", Qt::FindDirectChildrenOnly);
        EXPECT_EQ(empty != nullptr, c.events == 0);
        // The accent bar and the icon have no identifier and stay.
        EXPECT_TRUE(card->findChild<QWidget *>("home-card-accent"));
        EXPECT_EQ(Symbols::symbolName(card->findChild<QLabel *>("home-card-icon")), "calendar");
        for (QWidget *w : calendarChildren(card))
            EXPECT_TRUE(w->isVisibleTo(card));
    }
}

TEST_F(HomePageTest, OtherDaysAreFilteredAndEqualStartsKeepTheirOrder)
{
    // The day alone decides, not whether the event is over: it is 9:00, yet "A" from 8:00 to 8:30
    // is kept. "B" and "B2" both start at 11:00 and must come out in the order given, so the sort
    // has to be stable.
    const QList<CalendarEvent> events{event("Tomorrow", today(9).addDays(1)), event("B", today(11)),
                                      event("Yesterday", today(23).addDays(-1)), event("A", today(8)),
                                      event("B2", today(11))};
    const auto kept = HomePage::todaysEvents(events, clock.now());
    QStringList titles;
    for (const auto &e : kept)
        titles << e.title;
    EXPECT_EQ(titles, (QStringList{"A", "B", "B2"}));

    // A list that holds only another day's event must look like an empty one, which shows that the
    // card applies the filter itself.
    page->updateHomeCalendarCard({event("Tomorrow", today(9).addDays(1))});
    auto *empty = page->homeCalendarCard->findChild<QLabel *>("calendar-empty", Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "No events today");
    EXPECT_EQ(empty->geometry(), QRect(20, 200 - (100 - 26) - 20, 400, 20));
}

TEST_F(HomePageTest, ShimmerRowsAndFractions)
{
    page->showCalendarCardShimmer();
    const auto rows = page->homeCalendarCard->findChildren<QWidget *>("calendar-shimmer-row", Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 3);
    // Shares of the 320 points the second bar may take, giving widths of about 224, 176 and 144.
    // toAlignedRect() rounds outwards, so the expected value is computed the same way here instead
    // of being written as whole numbers.
    const double fractions[] = {0.7, 0.55, 0.45};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->geometry(), QRect(20, 200 - (120 - 32 * i) - 20, 400, 20));
        // The placeholder rows carry the tag that calendarChildren() looks for, as part of the
        // card's replaceable content.
        EXPECT_EQ(rows[i]->property("identifier").toString(), "calendar-event");
        const auto bars = rows[i]->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(bars.size(), 2);
        EXPECT_EQ(bars[0]->geometry(), QRect(0, 4, 55, 14));
        EXPECT_EQ(bars[1]->geometry(), QRectF(65, 4, 320 * fractions[i], 14).toAlignedRect());
    }
    // A second pass replaces the first.
    page->updateHomeCalendarCard({});
    EXPECT_TRUE(page->homeCalendarCard->findChildren<QWidget *>("calendar-shimmer-row", Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(HomePageTest, RefreshShowsShimmerThenTodaysEventsFromTheCalendarService)
{
    context.calendarService.hasCalendarAccess = true;
    store.setEvents({FakeCalendarStore::event("e1", "Standup", today(10), today(10, 15)),
                     FakeCalendarStore::event("e2", "Lunch", today(12), today(13))});
    context.defaults.setString("vesk_user_name", "Ada Lovelace");
    page->ran.clear();
    // The placeholders and the hooks are checked straight after the call, before the event loop
    // runs again. The events themselves come later from the calendar service, hence the wait
    // further down.
    page->refreshHomeView();
    EXPECT_EQ(page->homeCalendarCard->findChildren<QWidget *>("calendar-shimmer-row", Qt::FindDirectChildrenOnly).size(), 3);
    EXPECT_EQ(page->ran, (QStringList{"startAllBackgroundCaches", "checkGmailAccessAndLoadEmails"}));
    // Only the first name is used, so "Ada Lovelace" is greeted as "Ada"; the rest of the greeting
    // is left open by matching just the start.
    EXPECT_TRUE(page->welcomeLabel->text().startsWith("Good morning, Ada. ")) << page->welcomeLabel->text().toStdString();
    EXPECT_TRUE(context.headerDateLabel()->text().startsWith(HomePage::homeDateLine(clock.now(), std::nullopt)));
    ASSERT_TRUE(waitUntil([&] {
        return page->homeCalendarCard->findChildren<QWidget *>("calendar-event-row", Qt::FindDirectChildrenOnly).size() == 2;
    }));
    EXPECT_TRUE(page->homeCalendarCard->findChildren<QWidget *>("calendar-shimmer-row", Qt::FindDirectChildrenOnly).isEmpty());

    // With a weather line cached the date line carries it.
    page->cachedWeatherOneliner = QString("☁️ 12°");
    page->refreshHomeView();
    EXPECT_TRUE(context.headerDateLabel()->text().endsWith("   ☁️ 12°"));

    // A late answer for a page that is gone is dropped.
    page->refreshHomeView();
    page.reset();
    // A fetch asked for afterwards comes back after it: by then the late answer has been dropped.
    bool later = false;
    // The callback captures a local by reference, so the test waits for it to run before leaving
    // the scope.
    context.calendarService.fetchEvents([&later](const QList<CalendarEvent> &) { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }));
    context.calendarService.hasCalendarAccess = false;
}

TEST_F(HomePageTest, RefreshOnShowWaitsForTheCalendarAndClickOpensTheCalendarTab)
{
    context.calendarService.hasCalendarAccess = false;
    page->ran.clear();
    // Even without calendar access the refresh does not run inside this call: the log is still
    // empty on return and fills once the event loop turns.
    page->refreshOnShow();
    EXPECT_TRUE(page->ran.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return page->ran.contains("startAllBackgroundCaches"); }));

    QTest::mouseClick(page->homeCalendarCard, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(context.navigations, QStringList{"Calendar"});
}

// Home in the assembled main window, in each state its features leave it, at the default and at
// the smallest window size: no text cut without "…", nothing drawn over another, all on the screen.
class HomeLaidOutTest : public ::testing::Test {
protected:
    // The window reads its settings and makes its web views through process-wide hooks, so the
    // fakes are put in place before a test creates the controller.
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        AudioPlayerService::shared().stopAndClear();
    }
    // Queued work is drained while the fakes are still installed, and only then are they taken
    // out. The standard defaults point at a member of this fixture, so they must be reset before
    // it is destroyed.
    void TearDown() override
    {
        calendar.service.hasCalendarAccess = false;
        drainMainQueue();
        FakeAacWriter::uninstall();
        WebViewFactory::setMaker({});
        AudioPlayerService::shared().stopAndClear();
        FakeAacWriter::removeRecordings();
        UserDefaults::setStandard(nullptr);
    }
    // Fades, rises and delayed runs have ended.
    void settle(MainWindowController &c)
    {
        clock.advance(1.5);
        drainMainQueue();
        waitForAnimations(c.window);
        drainMainQueue();
    }
    QDateTime today(int hour, int minute = 0) const
    {
        return QDateTime(clock.now().toLocalTime().date(), QTime(hour, minute), Qt::LocalTime);
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    UserDefaults defaults;
    FakeAgent agent;
    FakeCalendar calendar;
    FakeCalendarStore &store = calendar.store;
    FakeAudioPlayer::Factory players;
    FakeAudioInputs microphone;
    std::shared_ptr<FakeAacWriter::Rig> writers = FakeAacWriter::install();
    // QPointer turns null when its view is deleted, so the list does not keep views alive or leave
    // dangling entries.
    QList<QPointer<FakeWebView>> webViews;
};

TEST_F(HomeLaidOutTest, EveryStateAtBothWindowSizes)
{
    const QString longTitle = "Quarterly planning review with the product, design and engineering leads of every team";
    const QString longLine = "Researchers report a breakthrough in solid-state batteries that could double the range "
                             "of electric cars within the next five years";
    for (const QSize size : {QSize(1200, 800), QSize(900, 650)}) {
        // The states run in this order on one window and build on each other: the call opens over
        // the page as the running state left it. The lambdas return void because ASSERT macros
        // need that, and a failed one leaves just the lambda.
        const std::function<void(MainWindowController &, HomePage &)> states[] = {
            // empty: nothing loaded yet, no events today.
            [&](MainWindowController &, HomePage &home) {
                calendar.service.hasCalendarAccess = true;
                store.setEvents({});
                home.refreshHomeView();
            },
            // loaded: more events than fit, long titles, the notes chip's panel of long notes.
            [&](MainWindowController &c, HomePage &home) {
                QList<FakeCalendarStore::Event> events;
                for (int i = 0; i < 7; ++i)
                    events << FakeCalendarStore::event(QString("e%1").arg(i), longTitle, today(10 + i),
                                                       today(10 + i, 30));
                store.setEvents(events);
                home.refreshHomeView();
                // The label appears once the seven events have been fetched and drawn, so the
                // layout is not judged on the placeholders.
                ASSERT_TRUE(waitUntil([&] {
                    return home.homeCalendarCard->findChild<QLabel *>("calendar-more", Qt::FindDirectChildrenOnly);
                }));
                QList<VoiceNote> notes;
                for (int i = 0; i < 5; ++i) {
                    VoiceNote n;
                    n.id = QString::number(i);
                    n.content = longLine + "\n" + longLine;
                    n.createdAt = "2026-01-04T18:00:00Z";
                    notes << n;
                }
                c.notes = notes;
                home.showRecentNotes();
            },
            // error: the news chain gives up and leaves its closable "News unavailable" panel.
            [&](MainWindowController &c, HomePage &home) {
                calendar.service.hasCalendarAccess = false;
                home.refreshHomeView();
                agent.streamReply(FakeReply::hung());
                // With no items cached, showing the news depends on a request, and that is what
                // hangs here.
                home.cachedNewsPanelItems.clear();
                home.showLatestNews();
                // The request out (this one or the launch's) hangs: the chain gives up after 30 s.
                ASSERT_TRUE(waitUntil([&] { return home.isNewsCacheLoading; }));
                clock.advance(30);
                ASSERT_TRUE(waitUntil([&] {
                    drainMainQueue();
                    // The title is tested for null first, since it may not exist until a panel has
                    // been shown.
                    return c.resultsPanelSlot().dynamicContentTitle
                        && c.resultsPanelSlot().dynamicContentTitle->text() == "News unavailable";
                }));
            },
            // running: a background research, the news panel of long headlines, then a call.
            [&](MainWindowController &c, HomePage &home) {
                agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
                agent.researchStatusReplies("r1", {FakeReply::json({{"status", "running"}})});
                // The agent serves both window sizes, so on the second pass its count already
                // includes the first pass's request. Waiting for one more than the count taken
                // here avoids being satisfied by the old one.
                const int started = agent.peer().endedExchanges("/research/start");
                home.startBackgroundResearch(longLine);
                ASSERT_TRUE(agent.peer().waitForExchanges(started + 1, "/research/start"));
                ASSERT_TRUE(waitUntil([&] { return c.activeResearchJobId.has_value(); }));
                QList<DynamicPanelItem> rows;
                for (int i = 0; i < 6; ++i)
                    rows.append({"📰", longLine, "Wire · " + longLine, std::nullopt, [] {}});
                home.showRichDynamicPanel("Latest News", rows);
            },
            [&](MainWindowController &, HomePage &home) {
                home.showVideoCallOverlay("tok", "room-9", "Cleopatra Philopator of the Ptolemaic Kingdom");
            },
        };
        // Runs parallel to states by index; a state added there needs its name at the same
        // position.
        const char *names[] = {"empty", "loaded", "error", "running", "in a call"};
        MainWindowController c{calendar.service};
        c.setup();
        c.window->move(0, 0);
        c.window->resize(size);
        c.showWindow();
        c.switchToView("Home");
        auto *home = c.page<HomePage>();
        ASSERT_TRUE(home);
        settle(c);
        for (int i = 0; i < int(std::size(states)); ++i) {
            SCOPED_TRACE(names[i]);
            states[i](c, *home);
            // An ASSERT failing inside a state returns from the lambda alone, so the loop has to
            // look for it and stop. Otherwise the later states would run on a window that never
            // reached the expected condition.
            if (::testing::Test::HasFatalFailure())
                return;
            settle(c);
            const QStringList faults = LayoutCheck::faults(c.window);
            EXPECT_TRUE(faults.isEmpty()) << names[i] << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
        }
        // The call is ended, the research job forgotten and the queue drained before the
        // controller leaves scope, so the next size starts with a new window and without leftovers
        // of this one.
        if (home->embeddedVideoCallView)
            home->embeddedVideoCallView->endCall();
        c.activeResearchJobId.reset();
        drainMainQueue();
    }
}

} // namespace
