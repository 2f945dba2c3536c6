/*
 * Drives calls on Home from the overlay being shown to its end, with fakes for the clock, backend,
 * recorder and web view, and checks the panel beside the call. One test covers the frame
 * arithmetic without a window. HomeCallTest builds the page and lets its animations finish, so
 * that geometry is read at rest; HomeCallRecordsTest adds a CallOutbox and checks that Home's
 * notice follows what it keeps. Time is moved by hand on the fake clock, and queued main-loop work
 * is drained before a result is read. The page goes before the fakes are uninstalled.
 */
#include "calls/CallOutbox.h"
#include "calls/CallRecorder.h"
#include "calls/EmbeddedVideoCallView.h"
#include "calls/VideoCallPage.h"
#include "design/DesignColors.h"
#include "incall/RellumoService.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "platform/WebViewFactory.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeWebView.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Gives one "title | subtitle" string per row, read from the labels' tooltips and not their text.
// Both labels must exist in each row, as they are used without a null check.
QStringList rowTitles(QWidget *panel)
{
    QStringList out;
    for (auto *row : panel->findChildren<ClickableRowView *>("rich-content-row"))
        out << row->findChild<QLabel *>("rich-row-title")->toolTip() + " | " +
                   row->findChild<QLabel *>("rich-row-subtitle")->toolTip();
    return out;
}

// A page at 1200 x 800 over fakes, built anew for each test. The recorder fake is installed by a
// member initializer, so it is in place before SetUp builds the page.
class HomeCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The player is shared by the whole process, so what an earlier test left in it is cleared
        // before a page can see it.
        AudioPlayerService::shared().stopAndClear();
        // Set before the page is built, so that web views made for it are fakes. The maker holds
        // the address of webViews, which is why TearDown takes it back before the fixture dies.
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        build(1200, 800);
    }
    void TearDown() override
    {
        // The page goes first, and the queue is drained next, so work it left behind runs while
        // the fakes are still installed.
        page.reset();
        drainMainQueue();
        FakeAacWriter::uninstall();
        WebViewFactory::setMaker({});
        AudioPlayerService::shared().stopAndClear();
        FakeAacWriter::removeRecordings();
    }
    // May be called again in a test for another window size: the old page is destroyed before a
    // new one is made on the same context.
    void build(int w, int h)
    {
        page.reset();
        page = std::make_unique<HomePage>(context);
        page->resize(w, h);
        page->show();
        page->ensureBuilt();
        // The page starts loading by itself; going on before the news is in could let that work
        // change Home in the middle of a test.
        ASSERT_TRUE(waitUntil([&] { return !agent.streamRequests().isEmpty() && !page->isNewsCacheLoading; }));
        // The calendar card rises into its place.
        clock.advance(1.5);
        drainMainQueue();
        // Moving the fake clock does not finish Qt's animations, so this waits in real time until
        // none is left under the card. The tests read the card's position to place the call.
        waitUntil([&] { return page->homeCalendarCard->findChildren<QAbstractAnimation *>().isEmpty(); }, 10000);
        // Navigations made while building are forgotten, so a test can compare the whole list with
        // what its own steps caused.
        context.navigations.clear();
    }
    // Null while no panel is up. Read it afresh after each step, since showing another panel
    // replaces the widget.
    QWidget *panel() const { return context.slot->dynamicContentPanel; }
    // The calendar card's bottom edge, bottom-left coordinates of the Home view.
    double cardBottom() const { return page->homeContentView->height() - page->homeCalendarCard->geometry().bottom() - 1; }
    // Lets a panel finish appearing or leaving: timed steps first, then queued work, then the
    // animations. A panel that is gone counts as settled.
    void settle()
    {
        clock.advance(0.5);
        drainMainQueue();
        waitUntil([&] { return !panel() || panel()->findChildren<QAbstractAnimation *>().isEmpty(); }, 10000);
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeAudioPlayer::Factory players;
    FakeAudioInputs microphone;
    std::shared_ptr<FakeAacWriter::Rig> writers = FakeAacWriter::install();
    // Guarded pointers, as the views belong to the page's side and may be deleted before the list
    // is read.
    QList<QPointer<FakeWebView>> webViews;
    FakePageContext context;
    // Declared after the fakes, so that even without TearDown's reset it would be destroyed before
    // them.
    std::unique_ptr<HomePage> page;
};

} // namespace

// Both functions are called without a HomePage object, so a plain TEST does, with no fixture or
// window.
TEST(HomeCallGeometry, VideoAndPanelFramesFollowTheContentWidthAndTheCalendarCard)
{
    // The column P is 900 at widths 1200 and 2000, and 520 at 560 and 400. L centres it but is at
    // least 24: (2000 - 900) / 2 = 550, while (560 - 520) / 2 = 20 becomes 24. The panel gets what
    // the video and 36 leave: 900 - 397.8 - 36 = 466.2.
    const struct {
        double W;
        std::optional<double> card;
        double P, L, V;
        double panelMax;
    } cases[] = {
        {1200, 430, 900, 150, 397.8, 466.2},
        // Without a card the view is no taller than the 300 under its anchor allow, 16 kept free.
        {1200, std::nullopt, 900, 150, (300 - 36) / 0.75, 900 - (300 - 36) / 0.75 - 36},
        {560, 430, 520, 24, 226.8, 257.2},
        {560, std::nullopt, 520, 24, 226.8, 257.2},
        {2000, 500, 900, 550, 397.8, 466.2},
        {400, 430, 520, 24, 226.8, 257.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.W);
        SCOPED_TRACE(c.card.value_or(-1));
        const HomePage::CallOverlayGeometry g = HomePage::callOverlayGeometry(c.W, c.card);
        EXPECT_DOUBLE_EQ(g.panelWidth, c.P);
        EXPECT_DOUBLE_EQ(g.left, c.L);
        EXPECT_NEAR(g.video.width(), c.V, 1e-9);
        EXPECT_NEAR(g.video.height(), 0.75 * c.V, 1e-9);
        // The video's right edge is the column's right edge: 150 + 900 - 397.8 = 652.2.
        EXPECT_NEAR(g.video.x(), c.L + c.P - c.V, 1e-9);
        // y counts up from the bottom of the view, so the video's top lies 20 under the card: 430
        // - 298.35 - 20 = 111.65.
        EXPECT_NEAR(g.video.y(), c.card.value_or(300) - 0.75 * c.V - 20, 1e-9);
        // With no card at width 1200 the height is cut to 264 and y lands on the limit itself, 300
        // - 264 - 20 = 16, hence the tolerance.
        EXPECT_GE(g.video.y(), 16 - 1e-9);
        EXPECT_NEAR(g.panelMaxWidth, c.panelMax, 1e-9);
    }
    // Under a card whose bottom leaves little room the call view is as tall as fits above a 16
    // margin, and narrower.
    const HomePage::CallOverlayGeometry low = HomePage::callOverlayGeometry(1200, 250);
    EXPECT_NEAR(low.video.y(), 16, 1e-9);
    // 214 high makes the video 214 / 0.75 = 285.33 wide, and the panel gains the width it gives
    // up: 900 - 285.33 - 36 = 578.67.
    EXPECT_NEAR(low.video.height(), 250 - 20 - 16, 1e-9);
    EXPECT_NEAR(low.panelMaxWidth, 900 - low.video.width() - 36, 1e-9);
    // The panel: 60 + 56 per row up to 280, hung 20 under the card (else under 200), never past
    // 16 above the bottom: its rows scroll in it.
    const struct {
        // Three rows need 60 + 3 x 56 = 228. Four need 284 and are cut to 280, so y is 430 - 280 -
        // 20 = 130. Seven without a card are cut twice, to 280 and then to the 164 between 16 and
        // 180. No rows still leave the 60 of the frame.
        int rows;
        std::optional<double> card;
        QRectF frame;
    } panels[] = {
        {3, 430, QRectF(150, 430 - 228 - 20, 466.2, 228)},
        {4, 430, QRectF(150, 430 - 284 + 4 - 20, 466.2, 280)},
        {7, std::nullopt, QRectF(150, 16, 466.2, 200 - 20 - 16)},
        {0, 430, QRectF(150, 430 - 60 - 20, 466.2, 60)},
        {3, 250, QRectF(150, 16, 466.2, 250 - 20 - 16)},
    };
    for (const auto &p : panels) {
        SCOPED_TRACE(p.rows);
        EXPECT_EQ(HomePage::callPanelFrame(1200, p.card, p.rows, 466.2), p.frame);
    }
}

TEST_F(HomeCallTest, AnAnsweredCallShowsTheCompactViewBesideAnActiveCallPanel)
{
    // A panel already on Home is replaced.
    page->showDynamicPanel("Latest News", {{"📰", "Headline", "Wire", {}}});
    // Guarded, because the old panel may be deleted at any point once the call's panel takes over.
    QPointer<QWidget> news = panel();
    ASSERT_TRUE(news);

    page->showVideoCallOverlay("tok", "room-9", "Cleo");
    EXPECT_EQ(context.navigations, QStringList{"Home"});
    EXPECT_EQ(page->currentCallRoomName, std::optional<QString>("room-9"));
    EXPECT_EQ(page->currentCallCallerName, std::optional<QString>("Cleo"));
    EmbeddedVideoCallView *view = page->embeddedVideoCallView;
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), page->homeContentView.data());
    EXPECT_TRUE(view->isVisible());
    // Worked out from where the card really stands, so the test does not depend on the card's own
    // height.
    const HomePage::CallOverlayGeometry g = HomePage::callOverlayGeometry(1200, cardBottom());
    const int H = page->homeContentView->height();
    // Edges rounded: 652.2 → 652, 1050; 298.35 high.
    EXPECT_NEAR(g.video.x(), 652.2, 1e-9);
    // The geometry counts up from the bottom and Qt down from the top, so the widget's top is the
    // view's height less the frame's upper edge.
    EXPECT_EQ(view->geometry(), QRect(652, qRound(H - g.video.bottom()), 1050 - 652, 298));
    // Twenty points under the calendar card.
    EXPECT_EQ(view->y(), page->homeCalendarCard->geometry().bottom() + 1 + 20);
    EXPECT_EQ(view->statusText(), "Connected with Cleo");
    ASSERT_FALSE(webViews.isEmpty());
    EXPECT_TRUE(webViews.last()->loads().last().html.contains("const roomName = 'room-9';"));
    EXPECT_EQ(writers->count(), 1);

    ASSERT_TRUE(panel());
    // If the old panel is already deleted the pointer is null and differs from the live one; if it
    // is still fading out, the two are different widgets.
    EXPECT_NE(panel(), news.data());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Active Call");
    // The 466.2 of the geometry, rounded; the height is 60 + 3 x 56 = 228.
    EXPECT_EQ(panel()->width(), 466);
    EXPECT_EQ(panel()->height(), 228);
    EXPECT_EQ(panel()->x(), 150);
    // Both hang 20 under the calendar card, so their tops are level.
    EXPECT_EQ(panel()->y(), view->y());
    EXPECT_EQ(rowTitles(panel()), (QStringList{
                                      "Incoming call from Cleo | Connected • Tap to expand",
                                      "Recording call audio | Will transcribe after call ends",
                                      "AI will summarize | Transcript goes to call history after the call",
                                  }));
    // Rows sit under the title and inside the panel, none over another.
    const auto rows = panel()->findChildren<ClickableRowView *>("rich-content-row");
    ASSERT_EQ(rows.size(), 3);
    // A row's own position is relative to its direct parent, so each is mapped into the panel
    // before it is compared with the title, the panel's edges and the row above it.
    for (int i = 0; i < rows.size(); ++i) {
        const QRect row(rows[i]->mapTo(panel(), QPoint(0, 0)), rows[i]->size());
        EXPECT_GE(row.top(), context.slot->dynamicContentTitle->geometry().bottom());
        EXPECT_LE(row.bottom(), panel()->height());
        EXPECT_LE(row.right(), panel()->width());
        if (i > 0) {
            EXPECT_GT(row.top(), QRect(rows[i - 1]->mapTo(panel(), QPoint(0, 0)), rows[i - 1]->size()).bottom());
        }
    }
    settle();
    // The replaced panel may live on for a while after the new one is up, so its absence is
    // checked after settling.
    EXPECT_TRUE(!news || !news->isVisible());
    EXPECT_EQ(page->homeContentView->findChildren<QWidget *>("dynamic-content-panel").size(), 1);

    // Saves a picture of the page when the variable names a folder. No expectation depends on it.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        QImage image(page->size(), QImage::Format_ARGB32);
        // Rendering with DrawChildren alone leaves out the window's own background, so the image
        // is filled with a colour first.
        image.fill(DesignColors::bgSoft());
        page->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(dir + "/home-active-call.png");
    }

    // Ending from the view's button takes both down; the view is kept for the next call.
    view->endCallButton->click();
    EXPECT_FALSE(view->isVisible());
    // The view is moved out of Home's content and not deleted, so `view` can still be used here
    // and compared with the next call's view.
    EXPECT_NE(view->parentWidget(), page->homeContentView.data());
    settle();
    EXPECT_FALSE(context.slot->dynamicContentVisible);
    EXPECT_TRUE(page->homeContentView->findChildren<QWidget *>("dynamic-content-panel").isEmpty());
    page->showVideoCallOverlay("tok2", "room-10", "Dan");
    EXPECT_EQ(page->embeddedVideoCallView.data(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->statusText(), "Connected with Dan");
    view->endCall();
}

// The limit is exclusive: a recording of exactly 5 seconds is dropped and one of 5.1 is passed on.
// A call of any length without a recording passes nothing on.
TEST_F(HomeCallTest, OnlyRecordingsOfMoreThanFiveSecondsAreTranscribed)
{
    struct Transcription {
        QString path, room, caller;
        double duration;
    };
    QList<Transcription> asked;
    // Stands in for the transcription, keeping the arguments Home hands over in place of doing any
    // work with them.
    page->transcribeCallRecording = [&](const QString &path, const QString &room, const QString &caller, double d) {
        asked << Transcription{path, room, caller, d};
    };
    const struct {
        double seconds;
        bool recording;
        bool transcribed;
    } cases[] = {{5.0, true, false}, {5.1, true, true}, {60, false, false}, {0, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        asked.clear();
        // Must be set before the overlay is shown, because that is when the recording is opened.
        // Set on each round, so one case's failure does not carry over to the next.
        writers->openError = c.recording ? QString() : QStringLiteral("no disk");
        page->showVideoCallOverlay("tok", "room-5", "Eve");
        // Started by the test itself, so that the check after the end of the call has a running
        // loop to see stopped.
        RellumoService::shared().start();
        // The length of the recording comes from this clock, which is why the duration can be
        // compared with c.seconds almost exactly.
        EXPECT_TRUE(clock.advanceSettled(c.seconds));
        page->embeddedVideoCallView->endCall();
        // The feedback loop the answered call started stops with it.
        EXPECT_FALSE(RellumoService::shared().isRunning());
        ASSERT_EQ(asked.size(), c.transcribed ? 1 : 0);
        if (c.transcribed) {
            EXPECT_TRUE(asked[0].path.contains("call_room-5_"));
            EXPECT_EQ(asked[0].room, "room-5");
            EXPECT_EQ(asked[0].caller, "Eve");
            EXPECT_NEAR(asked[0].duration, c.seconds, 1e-9);
        }
        // Lets the ended call's panel go before the next round shows its own.
        settle();
    }
    // Nothing stored: the room and caller fall back.
    asked.clear();
    page->currentCallRoomName.reset();
    page->currentCallCallerName.reset();
    // Called directly, with no call up, and with 7 seconds so that the length limit does not hide
    // the fallback names.
    page->handleCallEnded(QStringLiteral("/tmp/x.m4a"), 7);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].room, "unknown");
    EXPECT_EQ(asked[0].caller, "Unknown");
}

TEST_F(HomeCallTest, APanelWithMoreThanFourRowsShowsFourAndCountsAllInItsHeight)
{
    QList<DynamicPanelContent> rows;
    for (int i = 0; i < 6; ++i)
        rows.append({"📌", QString("Row %1").arg(i), "sub", {}});
    page->showDynamicPanelWithWidth("Many", rows, 400);
    ASSERT_TRUE(panel());
    // At 60 + 56 per row, six rows would make 396; the height stops at 280.
    EXPECT_EQ(panel()->height(), 280);
    EXPECT_EQ(panel()->width(), 400);
    EXPECT_EQ(panel()->findChildren<ClickableRowView *>("rich-content-row").size(), 4);
    // Maps the lower edge of each row into the panel, so a row that is cut off at the bottom
    // fails.
    for (auto *row : panel()->findChildren<ClickableRowView *>("rich-content-row"))
        EXPECT_LE(row->mapTo(panel(), QPoint(0, row->height())).y(), panel()->height());
}

TEST_F(HomeCallTest, ANarrowWindowKeepsTheMinimumColumn)
{
    // Replaces the page SetUp built at 1200. At 560 the column is at its minimum of 520 and starts
    // at 24.
    build(560, 800);
    page->showVideoCallOverlay("tok", "room-n", "Nia");
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->x(), 24);
    // 520 - 226.8 - 36 = 257.2, rounded.
    EXPECT_EQ(panel()->width(), 257);
    // QRect::right() is the last pixel inside, one less than the edge, so 1 is added to reach the
    // column's end at 544.
    EXPECT_EQ(page->embeddedVideoCallView->geometry().right() + 1, 24 + 520);
    page->embeddedVideoCallView->endCall();
}

// The failure travels from the page's message through the view to Home, which swaps the panel's
// title and rows and offers Leave. Leaving ends the call as usual, but with no recording to
// transcribe.
TEST_F(HomeCallTest, AFailedJoinShowsTheFailureAndLeaveTakesTheCallDown)
{
    QStringList transcribed;
    page->transcribeCallRecording = [&](const QString &path, const QString &, const QString &, double) {
        transcribed << path;
    };
    page->showVideoCallOverlay("tok", "room-7", "Cleo");
    EmbeddedVideoCallView *view = page->embeddedVideoCallView;
    ASSERT_TRUE(view);
    settle();
    ASSERT_FALSE(webViews.isEmpty());
    // The page reports it could not join its room.
    QPointer<FakeWebView> web = webViews.last();
    // The prefix marks the message as a failed join; the text after it is the reason, which turns
    // up below as the first row's subtitle.
    web->postFromPage(VideoCallPage::joinFailedPrefix + "Twilio is not defined");
    ASSERT_TRUE(view->joinHasFailed);
    settle();
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Call Failed");
    const QStringList shown = rowTitles(panel());
    EXPECT_EQ(shown, (QStringList{"Couldn't join the call with Cleo | Twilio is not defined",
                                  "Nothing was recorded | No transcript will be made"}));
    // Nothing says the call is connected, recorded or summarised any more.
    for (const QString &line : shown) {
        EXPECT_FALSE(line.contains("Connected")) << line.toStdString();
        EXPECT_FALSE(line.contains("Recording call audio")) << line.toStdString();
        EXPECT_FALSE(line.contains("AI will summarize")) << line.toStdString();
    }
    EXPECT_EQ(page->homeContentView->findChildren<QWidget *>("dynamic-content-panel").size(), 1);
    // Still beside the call view, not over it.
    EXPECT_FALSE(panel()->geometry().intersects(view->geometry()));
    auto *leave = panel()->findChild<QPushButton *>("call-panel-leave");
    ASSERT_TRUE(leave);
    EXPECT_TRUE(leave->isVisible());
    EXPECT_EQ(leave->text(), "Leave");
    EXPECT_FALSE(leave->geometry().intersects(context.slot->dynamicContentTitle->geometry()));

    leave->click();
    EXPECT_FALSE(view->isVisible());
    settle();
    EXPECT_FALSE(context.slot->dynamicContentVisible);
    EXPECT_TRUE(page->homeContentView->findChildren<QWidget *>("dynamic-content-panel").isEmpty());
    EXPECT_TRUE(transcribed.isEmpty());
}

namespace {

// Home over a call outbox of its own, kept in a temporary folder, against the fake backend.
class HomeCallRecordsTest : public HomeCallTest {
protected:
    // The outbox goes while the page that follows it and the fake clock are still there; the base
    // then takes those down and drains the queue.
    void TearDown() override
    {
        outbox.reset();
        HomeCallTest::TearDown();
    }
    // The old outbox is destroyed before the new one opens, so two never work on the same file. A
    // test that wants records from an earlier run writes the file before calling this.
    void makeOutbox()
    {
        outbox.reset();
        outbox = std::make_unique<CallOutbox>(path);
        page->followCallRecords(*outbox);
        outbox->idToken = [] { return std::optional<QString>("tok"); };
    }
    QString title() const { return context.slot->dynamicContentTitle ? context.slot->dynamicContentTitle->text() : QString(); }
    // An empty list when no panel is up lets shows() answer false while a notice is still on its
    // way.
    QStringList rows() const { return panel() ? rowTitles(panel()) : QStringList(); }
    // Drains the queue before looking, so that it can serve as the condition of waitUntil. It
    // compares the start of "title | subtitle", so a title alone is enough.
    bool shows(const QString &start)
    {
        drainMainQueue();
        const QStringList shown = rows();
        return std::any_of(shown.cbegin(), shown.cend(), [&](const QString &r) { return r.startsWith(start); });
    }
    // Clicks the row with exactly this title; a panel must be up.
    void press(const QString &rowTitle)
    {
        for (auto *row : panel()->findChildren<ClickableRowView *>("rich-content-row"))
            if (row->findChild<QLabel *>("rich-row-title")->toolTip() == rowTitle) {
                QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
                // Leaves the loop at once: the click may replace the panel, and with it the rows
                // the list still points to.
                return;
            }
        ADD_FAILURE() << "no row " << rowTitle.toStdString();
    }
    // Lets the retry ticks of `seconds` pass, each one's exchange ended before the next.
    void pass(double seconds)
    {
        // Moves in whole intervals, so a span that is no multiple of one is rounded up to the next
        // tick.
        for (double t = 0; t < seconds; t += CallOutbox::retryInterval) {
            clock.advance(CallOutbox::retryInterval);
            ASSERT_TRUE(clock.waitForExchanges());
            drainMainQueue();
        }
    }

    FakeBackend backend;
    QTemporaryDir dir;
    // Built from `dir`, so it must be declared after it. The Calls folder inside it does not exist
    // at the start.
    QString path = dir.filePath("Calls/pending-call-records.json");
    std::unique_ptr<CallOutbox> outbox;
};

} // namespace

// What Home says of an end of a call the backend did not take, by the way it refused; what it
// offers; and that nothing is called saved before the backend took it.
TEST_F(HomeCallRecordsTest, HomeSaysWhyARecordIsNotSavedAndOffersToTryAgainOrLetItGo)
{
    struct Case {
        const char *name;
        std::function<void()> refuse;
        QString title;
        QString row; // title | start of the subtitle
        // True where the outbox tries again by itself, false where the record waits for the user
        // to press Try again.
        bool resent;
        // One for the unreachable backend, as the first attempt never got there; two elsewhere,
        // the refused request and the accepted one.
        int arrived; // at the backend, in all
    } cases[] = {
        {"unreachable", [&] { backend.setReachable(false); }, "Not saved yet",
            "The end of the call with Grace is not saved yet | The backend can't be reached", true, 1},
        {"503", [&] { backend.callEndReply(FakeReply::json({{"detail", "maintenance"}}, 503)); }, "Not saved yet",
            "The end of the call with Grace is not saved yet | The backend could not take it (HTTP 503: maintenance)",
            true, 2},
        {"404", [&] { backend.callEndReply(FakeReply::json({{"detail", "Not Found"}}, 404)); }, "Not saved",
            "The end of the call with Grace was not saved | The backend refused it (HTTP 404: Not Found)", false, 2},
        {"success false", [&] {
             // The request itself went through here: success false in the body is enough to make
             // it a refusal.
             backend.callEndReply(FakeReply::json({{"success", false}, {"error", "quota exceeded"}}));
         }, "Not saved", "The end of the call with Grace was not saved | The backend refused it (quota exceeded)",
            false, 2},
        // A yes that is no JSON object: it may have arrived, and is not called lost.
        {"not an object", [&] { backend.callEndReply(FakeReply::text("[]", 200, "application/json")); },
            "Not confirmed",
            "The end of the call with Grace may not be saved | The backend's reply could not be read as a saved record "
            "(HTTP 200, not a JSON object)",
            false, 2},
    };
    makeOutbox();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Records and request counts start from nothing in each case, or the totals below would
        // add up across cases.
        outbox->clear();
        backend.peer().clearRequests();
        c.refuse();
        outbox->submit("/calls/end", {{"roomName", "room-g"}}, "Grace", 60, QString("tok"));
        // Waits for the title part alone, so a wrong subtitle shows up as a clear mismatch below
        // and not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return shows(c.row.section(" | ", 0, 0)); }));
        EXPECT_EQ(title(), c.title);
        EXPECT_TRUE(rows().first().startsWith(c.row)) << rows().join("\n").toStdString();
        for (const QString &r : rows())
            EXPECT_FALSE(r.contains("is saved")) << r.toStdString();
        // Try again is offered just where no retry comes by itself; Let it go is offered in every
        // case.
        EXPECT_EQ(rows().filter(QRegularExpression("^Try again \\|")).size(), c.resent ? 0 : 1);
        EXPECT_EQ(rows().filter(QRegularExpression("^Let it go \\|")).size(), 1);
        EXPECT_EQ(outbox->entries().size(), 1);

        // Undoes whichever refusal the case set up; for those that never went offline the first
        // line changes nothing.
        backend.setReachable(true);
        backend.callEndReply(FakeReply::json({{"success", true}}));
        if (!c.resent)
            press("Try again");
        // For a record that is resent this brings the retry tick; for one that was pressed it
        // gives the new request time to end.
        pass(CallOutbox::retryInterval);
        ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace is saved"); }));
        EXPECT_EQ(title(), "Saved");
        EXPECT_TRUE(outbox->entries().isEmpty());
        EXPECT_EQ(backend.callRequests("end").size(), c.arrived);
    }
    // Let go: forgotten, file and all, and never sent again.
    outbox->clear();
    backend.peer().clearRequests();
    backend.callEndReply(FakeReply::json({{"detail", "Not Found"}}, 404));
    outbox->submit("/calls/end", {{"roomName", "room-g"}}, "Grace", 60, QString("tok"));
    ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace was not saved"); }));
    press("Let it go");
    EXPECT_TRUE(outbox->entries().isEmpty());
    // Gives retries the time to happen, so that the count of one below shows that none was made.
    pass(20);
    // The file is looked at after the outbox has finished its work, not while a write could still
    // be under way.
    outbox->waitIdle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(backend.callRequests("end").size(), 1);
}

// After a restart with records still waiting and one unconfirmed, Home says so from the start,
// before the backend has answered anything.
TEST_F(HomeCallRecordsTest, ARestartShowsWhatIsKeptAtOnce)
{
    // Writes the stored form by hand, so a change to the names or states the outbox keeps on disk
    // must be made here too.
    const auto entry = [](const char *id, const char *path, const char *state) {
        return QJsonObject{{"id", id}, {"path", path}, {"body", QJsonObject{{"roomName", id}}},
            {"callerName", "Grace"}, {"timeout", 60}, {"state", state}};
    };
    // No outbox has run yet in this test, so the folder has to be made here.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonArray{entry("a", "/calls/end", "waiting"),
                                 entry("b", "/calls/transcript", "unconfirmed")})
                   .toJson());
    // Closed before the outbox reads it, so that the buffered contents are on disk.
    file.close();
    // The end is sent again at once and its reply does not come while the test looks: Home does not
    // wait for it, however long reading the file takes on a busy machine.
    backend.callEndReply(FakeReply::json({{"success", true}}).withDelay(-1));
    makeOutbox();
    ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace is not saved yet"); }));
    // No exchange has ended, so what Home shows can only come from the file.
    EXPECT_EQ(backend.peer().endedExchanges("/calls/end"), 0);
    EXPECT_TRUE(shows("The call transcript with Grace may not be saved"));
    // With one record waiting and one unconfirmed, the title speaks for the waiting one.
    EXPECT_EQ(title(), "Not saved yet");
    // Two records are listed, so the offer is in the plural and stands once for both.
    EXPECT_EQ(rows().filter(QRegularExpression("^Let them go \\|")).size(), 1);
}

// Home's notice is a view of the outbox: a record made behind a kept one is listed at once, and
// each one is dropped as the backend takes it, also the one that went behind the other.
TEST_F(HomeCallRecordsTest, TheNoticeListsEveryRecordKeptAndDropsEachOneTheBackendHas)
{
    makeOutbox();
    backend.callEndReply(FakeReply::json({{"detail", "maintenance"}}, 503));
    outbox->submit("/calls/end", {{"roomName", "room-g"}}, "Grace", 60, QString("tok"));
    ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace is not saved yet"); }));
    outbox->submit("/calls/transcript", {{"transcript", "[Other] Hello"}}, "Grace", 60, QString("tok"));
    // Asked once and without waiting: the second record must be listed at once, not after a reply.
    EXPECT_TRUE(shows("The call transcript with Grace is not saved yet")) << rows().join("\n").toStdString();

    // Only the answer for ended calls is changed; the transcript has had no refusal set up and
    // goes out behind the first record.
    backend.callEndReply(FakeReply::json({{"success", true}}));
    pass(CallOutbox::retryInterval);
    // Replies reach the outbox through the main queue, so it is drained on each look.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    ASSERT_TRUE(waitUntil([&] { return shows("The call transcript with Grace is saved"); }));
    for (const QString &r : rows())
        EXPECT_FALSE(r.contains("not saved")) << r.toStdString();
    EXPECT_EQ(title(), "Saved");
    // The transcript arrived once, so waiting behind the other record did not send it twice.
    EXPECT_EQ(backend.callTranscripts().size(), 1);
}

// A refusal reworded at every retry (a 503 whose detail carries the request's time) is no news:
// the notice is not shown again for it.
TEST_F(HomeCallRecordsTest, ARetryRefusedAlikeIsNotAnnouncedAgain)
{
    // Atomic, as the route's handler may run on another thread than the test that reads the count.
    std::atomic<int> tries{0};
    // The detail differs on every request, "busy, request 1" and then "busy, request 2", while the
    // status stays 503.
    backend.peer().route("POST", "/calls/end", [&tries](const CapturedRequest &) {
        return FakeReply::json({{"detail", QString("busy, request %1").arg(++tries)}}, 503);
    });
    makeOutbox();
    outbox->submit("/calls/end", {{"roomName", "room-g"}}, "Grace", 60, QString("tok"));
    ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace is not saved yet"); }));
    const QPointer<QWidget> shown = panel();
    pass(20);
    // The submission and at least three retries were refused, so the unchanged panel below is not
    // for want of attempts.
    EXPECT_GE(tries.load(), 4);
    // Compares the widget itself: a notice shown again with the same words would be another panel.
    EXPECT_EQ(panel(), shown.data());
    EXPECT_EQ(title(), "Not saved yet");
}

// A call on Home takes the panel; when it ends, the notice of what is still kept comes back.
TEST_F(HomeCallRecordsTest, TheNoticeComesBackAfterACallsPanel)
{
    makeOutbox();
    backend.callEndReply(FakeReply::json({{"detail", "maintenance"}}, 503));
    outbox->submit("/calls/end", {{"roomName", "room-g"}}, "Grace", 60, QString("tok"));
    ASSERT_TRUE(waitUntil([&] { return shows("The end of the call with Grace is not saved yet"); }));
    page->showVideoCallOverlay("tok", "room-h", "Hal");
    EXPECT_EQ(title(), "Active Call");
    // Records kept meanwhile do not cover the call.
    outbox->submit("/calls/transcript", {{"transcript", "[Other] Hello"}}, "Grace", 60, QString("tok"));
    // The retries of both records fall due during the call and must not bring the notice over its
    // panel.
    pass(10);
    EXPECT_EQ(title(), "Active Call");
    page->embeddedVideoCallView->endCall();
    // This record was made during the call, so it is first seen now: the returning notice is drawn
    // from what the outbox holds, not from the one the call replaced.
    ASSERT_TRUE(waitUntil([&] { return shows("The call transcript with Grace is not saved yet"); }));
    EXPECT_EQ(title(), "Not saved yet");
    EXPECT_TRUE(shows("The end of the call with Grace is not saved yet"));
}
