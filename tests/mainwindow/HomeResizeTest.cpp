/*
 * Builds the main window at full size, opens a news, call or research panel on Home, and resizes
 * the window between 1200×800 and 900×650. After each resize a test settles the fake clock and the
 * real animations, then runs the shared layout checks for cut, overlapping or unreachable widgets,
 * along with rules of its own for the open panel. Each window is local to its test, so it is gone
 * before TearDown takes the fakes away. One further test reads the painted text to check how a
 * long greeting is shortened.
 */
#include "ProgramWindow.h"

#include "calls/CallRecorder.h"
#include "calls/EmbeddedVideoCallView.h"
#include "calls/VideoCallPage.h"
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "core/UserDefaults.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "platform/WebViewFactory.h"
#include "research/ResearchPanelView.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/FakeWebView.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "support/TextPaintRecorder.h"
#include "voice/AudioPlayerService.h"

#include <QDir>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

// Serves both as the text of the news rows and as the research query, to put long text into narrow
// layouts.
const QString kLongLine = "Researchers report a breakthrough in solid-state batteries that could double the range "
                          "of electric cars within the next five years";

// Home in the window built as the program builds it, with a panel open, made as small as the
// window may be and large again: every panel is laid out again each time, nothing is cut,
// overlapped or out of reach.
class HomeResizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        defaults.setString("vesk_user_name", "Ada Lovelace");
        // Web views made from now on are fakes, and the maker notes them in the list, so a test
        // can speak as the page inside one.
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        // The player is shared by the whole process, so it is emptied here and again in TearDown;
        // no test inherits or leaves behind a playback.
        AudioPlayerService::shared().stopAndClear();
        calendar.service.hasCalendarAccess = false;
    }
    void TearDown() override
    {
        // Work still on the queue runs while the fakes are in place; after that they are removed.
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
        // The clock goes first, because a delayed run may start an animation that needs real time.
        // The queue is drained after each step, since both can post further work.
        clock.advance(1.5);
        drainMainQueue();
        waitForAnimations(c.window);
        drainMainQueue();
    }
    void keepPicture(MainWindowController &c, const QString &name)
    {
        // Pictures are written only when this variable names a folder that exists or can be made.
        // A normal run leaves no files.
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            c.window->grab().save(dir + "/home-resize-" + name + ".png");
    }
    // What every size must give, whatever panel is open.
    void expectLaidOut(MainWindowController &c, const QString &when)
    {
        SCOPED_TRACE(when.toStdString());
        keepPicture(c, when);
        LayoutCheck::Options options;
        // The side panel covers Home content on purpose. It is declared as an overlay so that the
        // check does not report it as an overlap.
        options.overlays << LayoutCheck::Overlay{"ResearchPanelView", {}, "the side panel lies over the Home content"};
        const QStringList faults = LayoutCheck::faults(c.window, options);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        const QStringList unreachable = LayoutCheck::outOfReach(c.window);
        EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join('\n').toStdString();
        const QStringList missing = missingFromTheWindow(c);
        EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
        HomePage *home = c.page<HomePage>();
        QWidget *content = home->homeContentView;
        QWidget *panel = c.resultsPanelSlot().dynamicContentPanel;
        // The slot may be empty, or its panel may sit under another parent, whose coordinates
        // could not be compared with the content's rectangle.
        if (panel && panel->parentWidget() == content) {
            EXPECT_TRUE(content->rect().contains(panel->geometry()))
                << "panel " << panel->geometry().y() << "+" << panel->height() << " in " << content->height();
        }
    }
    // The results panel spans the Home column under the cards; its rows fill the list beside its
    // scroll bar.
    void expectColumnPanel(MainWindowController &c)
    {
        HomePage *home = c.page<HomePage>();
        QWidget *panel = c.resultsPanelSlot().dynamicContentPanel;
        // A fatal assertion leaves only this helper, not the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(panel);
        const QRect column = HomePage::homeColumn(home->homeContentView->width());
        EXPECT_EQ(panel->x(), column.left());
        EXPECT_EQ(panel->width(), column.width());
        // QRect's bottom is y + height - 1. A card at y 100 with height 50 has its bottom at 149,
        // so adding 1 gives the edge at 150, and the gap of 16 puts the panel at 166.
        EXPECT_EQ(panel->y(), home->homeCalendarCard->geometry().bottom() + 1 + 16);
        auto *scroll = panel->findChild<QScrollArea *>("dynamic-content-scroll");
        ASSERT_TRUE(scroll && scroll->widget());
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        for (auto *row : scroll->widget()->findChildren<ClickableRowView *>("rich-content-row")) {
            // Rows leave 40 of the list's width free, and the next check keeps their right edge
            // inside the viewport, clear of the scroll bar.
            EXPECT_EQ(row->width(), scroll->widget()->width() - 40);
            EXPECT_LE(row->x() + row->width(), scroll->viewport()->width());
        }
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    UserDefaults defaults;
    FakeAgent agent;
    FakeCalendar calendar;
    FakeCalendarStore &store = calendar.store;
    FakeAudioPlayer::Factory players;
    FakeAudioInputs microphone;
    // Installed while the members are initialised, before SetUp runs, and uninstalled in TearDown.
    std::shared_ptr<FakeAacWriter::Rig> writers = FakeAacWriter::install();
    // QPointers, because the views are not owned here: an entry turns null when its view is
    // deleted.
    QList<QPointer<FakeWebView>> webViews;
};

TEST_F(HomeResizeTest, TheNewsPanelFollowsTheWindowDownToTheSmallestSizeAndBack)
{
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, QSize(1200, 800));
    HomePage *home = c.page<HomePage>();
    ASSERT_TRUE(home);
    settle(c);
    QList<DynamicPanelItem> rows;
    for (int i = 0; i < 6; ++i)
        rows.append({"📰", kLongLine, "Wire · Tap to read", std::nullopt, [] {}});
    // Filling the cache by hand gives the panel known rows with long titles.
    home->cachedNewsPanelItems = rows;
    home->showLatestNews();
    settle(c);
    expectColumnPanel(c);
    expectLaidOut(c, "news-1200x800");

    c.window->resize(900, 650);
    settle(c);
    expectColumnPanel(c);
    expectLaidOut(c, "news-900x650");

    // Going back up shows that the frame is worked out from the current size and does not stay at
    // the small one.
    c.window->resize(1200, 800);
    settle(c);
    expectColumnPanel(c);
    expectLaidOut(c, "news-back-1200x800");
}

// In the smallest window the greeting takes two lines at most; a greeting that goes on past them
// shows that it does: its second line ends with "…", and the whole text is in its tooltip.
TEST_F(HomeResizeTest, AGreetingLongerThanTwoLinesEndsItsSecondLineWithAnEllipsis)
{
    AIPersona &persona = AIPersonaService::shared().currentPersona;
    // The persona belongs to a shared service, so its greeting is kept here and put back at the
    // end for the tests that follow.
    const auto savedGreeting = persona.greeting;
    QString greeting;
    // Reads the local string at each call, so changing it and refreshing Home is enough to show
    // another greeting.
    persona.greeting = [&greeting](const QString &, int) { return greeting; };
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, QSize(900, 650));
    HomePage *home = c.page<HomePage>();
    ASSERT_TRUE(home);
    const struct {
        QString text;
        bool mustBeCut;
    } cases[] = {
        {"Good evening. Still working? I'm here to help", false},
        {"Good evening. Still working? I'm here to help with whatever is left on your list before you call it "
         "a day and rest",
         true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        greeting = k.text;
        home->refreshHomeView();
        settle(c);
        QLabel *welcome = home->welcomeLabel;
        ASSERT_TRUE(welcome);
        EXPECT_EQ(welcome->text(), k.text);
        QStringList shown;
        // The label's text property holds the whole greeting even when it is cut, so the test
        // looks at what is painted. A line counts when its top is no more than half a pixel above
        // the label and its middle lies above the label's bottom edge.
        for (const TextPaintRecorder::Run &run : TextPaintRecorder::record(c.window)) {
            if (run.widget != welcome || run.text.trimmed().isEmpty())
                continue;
            // Only lines wholly inside the label's box are seen.
            if (run.line.top() >= -0.5 && run.line.center().y() < welcome->height())
                shown << run.text.trimmed();
        }
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_LE(shown.size(), 2) << shown.join(" / ").toStdString();
        // A tooltip is the label's sign that its text was shortened, and it decides which set of
        // checks applies.
        const bool cut = !welcome->toolTip().isEmpty();
        // Only the long greeting has to be cut. Whether the short one fits depends on the font, so
        // it may go either way, but it must then meet the rules of the branch it falls into.
        if (k.mustBeCut) {
            EXPECT_TRUE(cut);
        }
        if (cut) {
            EXPECT_EQ(welcome->toolTip(), k.text);
            EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.join(" / ").toStdString();
            QString lastLine = shown.last();
            // Takes off the ellipsis, which is a single QChar; what is left must be a piece of the
            // original text.
            lastLine.chop(1);
            EXPECT_TRUE(k.text.startsWith(shown.first()));
            EXPECT_TRUE(k.text.contains(lastLine.trimmed())) << lastLine.toStdString();
        } else {
            // Wrapping drops the space at the break, so joining the lines with one space must give
            // back the full greeting.
            EXPECT_EQ(shown.join(' ').toStdString(), k.text.toStdString());
        }
    }
    expectLaidOut(c, "greeting-900x650");
    persona.greeting = savedGreeting;
}

// The call view and the results panel share the space under the calendar card, and neither may
// cover the other at any tested size, before or after a failed join.
TEST_F(HomeResizeTest, TheActiveCallPanelStaysBesideTheCallViewAtEverySize)
{
    // A long name, to press the panel's text against the call view beside it.
    const QString caller = "Cleopatra Philopator of the Ptolemaic Kingdom";
    // A call started at the smallest size, and one started large and made small and large again.
    for (const QSize start : {QSize(900, 650), QSize(1200, 800)}) {
        SCOPED_TRACE(start.width());
        MainWindowController c{calendar.service};
        buildAsTheProgramDoes(c, start);
        HomePage *home = c.page<HomePage>();
        ASSERT_TRUE(home);
        settle(c);
        home->showVideoCallOverlay("tok", "room-9", caller);
        settle(c);
        EmbeddedVideoCallView *view = home->embeddedVideoCallView;
        ASSERT_TRUE(view);
        // The panel is fetched from the slot on each call, because the slot may hold a different
        // one after a resize or a failed join.
        const auto expectBeside = [&](const QString &when) {
            SCOPED_TRACE(when.toStdString());
            QWidget *panel = c.resultsPanelSlot().dynamicContentPanel;
            ASSERT_TRUE(panel);
            EXPECT_FALSE(panel->geometry().intersects(view->geometry()))
                << panel->geometry().right() << " reaches into the call view at " << view->x();
            EXPECT_TRUE(home->homeContentView->rect().contains(view->geometry()));
            EXPECT_GT(view->y(), home->homeCalendarCard->geometry().bottom());
            EXPECT_GT(panel->y(), home->homeCalendarCard->geometry().bottom());
            expectLaidOut(c, when);
        };
        const QString size = QString("%1x%2").arg(start.width()).arg(start.height());
        expectBeside("call-" + size);
        // For the window that started at this size the step changes nothing; for the large one it
        // is the first shrink.
        c.window->resize(900, 650);
        settle(c);
        expectBeside("call-from-" + size + "-900x650");
        c.window->resize(1200, 800);
        settle(c);
        expectBeside("call-from-" + size + "-1200x800");

        // After a failed join the panel says so and its Leave button stays in reach when small.
        ASSERT_FALSE(webViews.isEmpty());
        // The last entry is the newest web view, the one of this round's call; the list also keeps
        // entries from the round before. The message begins with the prefix the page uses to
        // report a failed join.
        webViews.last()->postFromPage(VideoCallPage::joinFailedPrefix + "Twilio is not defined");
        c.window->resize(900, 650);
        settle(c);
        ASSERT_TRUE(c.resultsPanelSlot().dynamicContentTitle);
        EXPECT_EQ(c.resultsPanelSlot().dynamicContentTitle->text(), "Call Failed");
        auto *leave = c.resultsPanelSlot().dynamicContentPanel->findChild<QPushButton *>("call-panel-leave");
        ASSERT_TRUE(leave);
        EXPECT_TRUE(leave->isVisible());
        expectBeside("call-failed-from-" + size + "-900x650");
        // The button has to work as well as be visible: leaving hides the call view and closes the
        // results panel.
        leave->click();
        settle(c);
        EXPECT_FALSE(view->isVisible());
        EXPECT_FALSE(c.resultsPanelSlot().dynamicContentVisible);
    }
}

TEST_F(HomeResizeTest, TheResearchPanelStaysCentredAndWholeAtEverySize)
{
    // With no answer coming, the research stays unfinished, and its results cannot change the
    // panel between two measurements.
    agent.researchReply(FakeReply::hung());
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, QSize(1200, 800));
    HomePage *home = c.page<HomePage>();
    ASSERT_TRUE(home);
    settle(c);
    home->showResearchPanel(kLongLine);
    settle(c);
    const auto expectCentred = [&](const QString &when) {
        SCOPED_TRACE(when.toStdString());
        ResearchPanelView *panel = home->researchPanel;
        ASSERT_TRUE(panel);
        const QRect content = home->homeContentView->rect();
        EXPECT_EQ(panel->geometry(), HomePage::researchPanelFrame(content.size()));
        // QRect's centre is rounded to whole pixels, so an odd remainder may shift it by one. A
        // panel 500 wide in a content 701 wide sits at x 100 with its centre at 349, while the
        // content's is at 350.
        EXPECT_LE(std::abs(panel->geometry().center().x() - content.center().x()), 1);
        EXPECT_TRUE(content.contains(panel->geometry()));
        expectLaidOut(c, when);
    };
    expectCentred("research-1200x800");
    c.window->resize(900, 650);
    settle(c);
    expectCentred("research-900x650");
    c.window->resize(1200, 800);
    settle(c);
    expectCentred("research-back-1200x800");
    home->hideResearchPanel();
    settle(c);
    // The research request was never answered, so the agent is stopped here to end it while the
    // window still exists.
    agent.peer().stop();
}

} // namespace
