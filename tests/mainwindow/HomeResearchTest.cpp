/*
 * Drives HomePage against a fake agent, a fake clock and a fake page context to check two things:
 * the background research job, and the research side panel with its input panel. A job starts with
 * a request or is followed by its id. Each clock tick may then send a status poll, and the answer
 * shows up in the context's job id, status lines and notifications. The clock stands still until a
 * test or helper advances it, while replies arrive through the event loop. Helpers therefore wait
 * for a reply and drain the main queue before a test checks anything.
 */
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "design/ClockAnimation.h"
#include "design/DesignColors.h"
#include "design/Layer.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "mainwindow/pages/HomePage.h"
#include "research/ResearchPanelView.h"
#include "research/TruncatingLabel.h"
#include "design/HoverButton.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/StdoutCapture.h"
#include "support/TestUtil.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class HomeResearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Put in place before the page is made, so that what the page posts lands in the fake.
        UserNotifications::setShared(&notifications);
        page = std::make_unique<HomePage>(context);
    }
    void TearDown() override
    {
        // The order matters: the page goes while its context still exists, then work it left on
        // the queue runs, and only after that is the fake notification centre taken away.
        page.reset();
        drainMainQueue();
        UserNotifications::setShared(nullptr);
    }
    // follows: the start succeeds and the status line says so; else nothing visible changes.
    void start(const QString &query, bool follows = true)
    {
        // Both counts are taken before the call, because a test may start several jobs and earlier
        // exchanges and status lines are already in the totals.
        const int before = agent.peer().endedExchanges("/research/start");
        const int statuses = int(context.statuses.size());
        page->startBackgroundResearch(query);
        ASSERT_TRUE(agent.peer().waitForExchanges(before + 1, "/research/start"));
        // When no line is expected there is nothing here to wait for but the exchange itself, so
        // the caller has to wait for its own sign that the reply was handled.
        if (follows) {
            ASSERT_TRUE(waitUntil([&] { return context.statuses.size() > statuses; }));
        }
        drainMainQueue();
    }
    // One poll tick and, when it asks, the answer handled.
    void tick(bool asks = true)
    {
        // Compared against later, so that a request from an earlier tick cannot satisfy the wait.
        const int before = int(agent.researchStatusRequests().size());
        // One poll interval. After the 4.9 s in the first test this brings the clock to 9.9 s,
        // which passes the poll at 5 s but not the one at 10 s, so exactly one request goes out.
        clock.advance(5);
        // Pass false when the agent will record no request: the job id was cleared, or the agent
        // has been stopped.
        if (asks) {
            ASSERT_TRUE(waitUntil([&] { return agent.researchStatusRequests().size() > before; }));
        }
        // The agent records a request before the page has dealt with the answer. Waiting for the
        // page's own count to reach zero closes that gap.
        ASSERT_TRUE(waitUntil([&] { return page->researchStatusRequestsOut() == 0; }));
        drainMainQueue();
    }
    static FakeReply status(const QString &s, const QJsonValue &query = QJsonValue::Undefined)
    {
        QJsonObject o{{"status", s}};
        // Undefined leaves the key out altogether. Other values go in with their JSON type, so a
        // test can send a number where a string belongs.
        if (!query.isUndefined())
            o.insert("query", query);
        return FakeReply::json(o);
    }

    // Members are destroyed in reverse order, so the clock and the fakes outlive the page declared
    // last.
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeUserNotifications notifications;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
};

// Follows one job from the request to the notification, then lets more time pass to show that it
// is announced once and polled no further.
TEST_F(HomeResearchTest, StartPollUntilCompleteAndAnnounceOnce)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    // One answer for each of the three ticks below. The capitalised one checks that the status is
    // compared with its case.
    agent.researchStatusReplies("r1", {status("running"), status("Complete"), status("complete", "Quantum dots")});
    start("Quantum dots?");
    const QJsonObject body = agent.researchStartRequests()[0].json();
    // The whole object is compared, so an extra key fails as surely as an absent one.
    EXPECT_EQ(body, (QJsonObject{{"query", "Quantum dots?"}, {"user_id", DeviceIdManager::shared().deviceId()},
                                 {"max_sources", 5}}));
    EXPECT_EQ(agent.researchStartRequests()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(context.researchJobId, QString("r1"));
    ASSERT_FALSE(context.statuses.isEmpty());
    EXPECT_EQ(context.statuses.last().first, "🔬 Researching in the background...");
    EXPECT_EQ(context.statuses.last().second, DesignColors::blue());

    // Just short of the 5 s interval: the first poll must wait for a full interval and not go out
    // with the start.
    clock.advance(4.9);
    drainMainQueue();
    EXPECT_TRUE(agent.researchStatusRequests().isEmpty());
    tick();  // running
    ASSERT_EQ(agent.researchStatusRequests().size(), 1);
    EXPECT_EQ(agent.researchStatusRequests()[0].target, "/research/r1/status");
    tick();  // "Complete" is not complete
    EXPECT_EQ(context.researchJobId, QString("r1"));
    EXPECT_TRUE(notifications.shown.isEmpty());
    tick();  // complete
    EXPECT_EQ(agent.researchStatusRequests().size(), 3);
    ASSERT_EQ(notifications.shown.size(), 1);
    const UserNotifications::Request &n = notifications.shown[0];
    EXPECT_EQ(n.title, "Research Complete");
    // The text comes from the query in the completing answer, not from what was typed: the
    // question mark of "Quantum dots?" is gone.
    EXPECT_EQ(n.body, "Quantum dots");
    EXPECT_TRUE(n.sound);
    EXPECT_EQ(n.userInfo, (QVariantMap{{"research_id", "r1"}}));
    EXPECT_TRUE(n.categoryIdentifier.isEmpty());
    EXPECT_EQ(context.statuses.last().first, "✅ Research ready — check Research tab");
    EXPECT_EQ(context.statuses.last().second, DesignColors::green());
    EXPECT_FALSE(context.researchJobId);
    EXPECT_FALSE(page->researchPollTimer);
    // Long enough for six more polls at 5 s each, so unchanged counts show that polling has really
    // ended.
    clock.advance(30);
    drainMainQueue();
    EXPECT_EQ(agent.researchStatusRequests().size(), 3);
    EXPECT_EQ(notifications.shown.size(), 1);
}

// Two jobs one after the other: the first ends in an error, the second completes with a query that
// is not a string.
TEST_F(HomeResearchTest, ErrorAndQuestionlessCompletion)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("error")});
    start("q");
    tick();
    EXPECT_EQ(context.statuses.last().first, "⚠️ Research failed — try again");
    EXPECT_EQ(context.statuses.last().second, DesignColors::red());
    // A failure is told in the status line alone; no notification goes out.
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_FALSE(context.researchJobId);

    agent.researchStartReply(FakeReply::json({{"research_id", "r2"}}));
    agent.researchStatusReplies("r2", {status("complete", 7)});
    start("q");
    tick();
    ASSERT_EQ(notifications.shown.size(), 1);
    // The answer carried the number 7 as its query, so the body falls back to this fixed word.
    EXPECT_EQ(notifications.shown[0].body, "Research");
}

// Checks which status line wins when several compete: a running job outlasts a ready line, gives
// way to a finished dictation, and leaves a failure readable for a while.
TEST_F(HomeResearchTest, TheResearchLineStaysWhileTheJobRuns)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("running"), status("error")});
    start("q");
    const QString researching = "🔬 Researching in the background...";
    // The voice road's ready line, 2 s later, does not hide the running job.
    clock.advance(2);
    context.updateStatus("Ready — Hold fn 🌐 to record", DesignColors::primary());
    EXPECT_EQ(context.shownStatus(), researching);
    clock.advance(1);
    EXPECT_EQ(context.shownStatus(), researching);
    // This makes 2 + 1 + 1.5 = 4.5 s since the start, still before the first poll at 5 s. The line
    // has held without any answer from the agent renewing it.
    clock.advance(1.5);
    EXPECT_EQ(context.shownStatus(), researching);
    // A finished dictation shows, then the job's line comes back.
    context.updateStatus("✅ Done! Ready for next", DesignColors::primary());
    EXPECT_EQ(context.shownStatus(), "✅ Done! Ready for next");
    tick();  // running
    EXPECT_EQ(context.shownStatus(), researching);
    // The job fails: its line goes, the failure stays readable past a ready line.
    tick();
    EXPECT_EQ(context.shownStatus(), "⚠️ Research failed — try again");
    context.updateStatus("Ready — Hold fn 🌐 to record", DesignColors::primary());
    // The ready line was posted just after the failure showed. The failure still stands 1 s and
    // 2.5 s later, and the ready line appears by 3.5 s.
    clock.advance(1);
    EXPECT_EQ(context.shownStatus(), "⚠️ Research failed — try again");
    clock.advance(1.5);
    EXPECT_EQ(context.shownStatus(), "⚠️ Research failed — try again");
    clock.advance(1);
    EXPECT_EQ(context.shownStatus(), "Ready — Hold fn 🌐 to record");
    // With the job over, nothing brings its line or the failure back.
    clock.advance(30);
    EXPECT_EQ(context.shownStatus(), "Ready — Hold fn 🌐 to record");
}

// The job id changes only when a start succeeds. The failed starts come while r1 is running and
// must leave it polled as before.
TEST_F(HomeResearchTest, ASecondStartReplacesTheJobAndAFailedOneDoesNot)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("running")});
    agent.researchStatusReplies("r2", {status("running"), status("complete", "Second")});
    start("first");
    tick();
    // Three ways for a start to fail: an error status, a body that is not JSON, and an id that is
    // a number instead of a string.
    for (const FakeReply &failed : {FakeReply::json({{"error", "busy"}}, 500), FakeReply::text("nope"),
                                    FakeReply::json({{"research_id", 12}})}) {
        agent.researchStartReply(failed);
        // A fresh capture for each round, so the log line of an earlier failure cannot end the
        // wait below.
        StdoutCapture out;
        start("fails", false);
        // A failed start changes nothing visible, so the log line is the sign that the reply was
        // handled. Without this wait the id check could pass before the page had read the answer.
        EXPECT_TRUE(waitUntil([&] { return out.sofar().contains("⚠️ Background research start failed"); }))
            << out.text().toStdString();
        drainMainQueue();
        EXPECT_EQ(context.researchJobId, QString("r1"));
    }
    tick();
    EXPECT_EQ(agent.researchStatusRequests().last().path, "/research/r1/status");

    agent.researchStartReply(FakeReply::json({{"research_id", "r2"}}));
    start("second");
    EXPECT_EQ(context.researchJobId, QString("r2"));
    // From here on the requests must all be r2's. If r1's timer were still running, two ticks
    // would bring more than two polls.
    const int before = int(agent.researchStatusRequests().size());
    tick();
    tick();
    const auto polls = agent.researchStatusRequests().mid(before);
    ASSERT_EQ(polls.size(), 2);
    for (const auto &p : polls)
        EXPECT_EQ(p.path, "/research/r2/status");
    ASSERT_EQ(notifications.shown.size(), 1);
    EXPECT_EQ(notifications.shown[0].body, "Second");
}

// The job id lives in the context, where other code can clear it. The page notices at its next
// tick and stops without a request or a status line.
TEST_F(HomeResearchTest, ClearedIdStopsSilently)
{
    // Follows a known id directly, so this test needs no start request.
    page->followBackgroundResearch("r1");
    agent.researchStatusReplies("r1", {status("running")});
    tick();
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    context.researchJobId.reset();
    const int statuses = int(context.statuses.size());
    // No request is expected: this tick finds the id gone and drops the timer.
    tick(false);
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    EXPECT_FALSE(page->researchPollTimer);
    EXPECT_EQ(context.statuses.size(), statuses);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A status answer counts only for the job that is current when it arrives, and only one status
// request is out at a time.
TEST_F(HomeResearchTest, LateAndOverlappingStatusReplies)
{
    // r1 answers "complete" slowly; r2 is started meanwhile: the old answer changes nothing.
    agent.researchStatusReplies("r1", {status("complete", "Old").withDelay(0.5)});
    agent.researchStatusReplies("r2", {status("running")});
    page->followBackgroundResearch("r1");
    clock.advance(5);
    // The request has to be at the agent before the clock moves again, or the next tick would not
    // meet one that is still out.
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/r1/status"));
    // A slow agent: the next tick sends nothing while the request is out.
    clock.advance(5);
    drainMainQueue();
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    page->followBackgroundResearch("r2");
    // Waits for r1's late answer. The clock has not moved since r2 was followed, so no poll of r2
    // can be mixed up in this count.
    ASSERT_TRUE(waitUntil([&] { return page->researchStatusRequestsOut() == 0; }));
    drainMainQueue();
    // The late "complete" belongs to r1. It must not announce anything, clear r2's id or stop r2's
    // timer.
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_EQ(context.researchJobId, QString("r2"));
    EXPECT_TRUE(page->researchPollTimer);
    tick();
    EXPECT_EQ(agent.researchStatusRequests().last().path, "/research/r2/status");
    // r1's finished request no longer blocks anything, and no start was ever sent.
    EXPECT_TRUE(agent.researchStartRequests().isEmpty());
}

// An id may hold characters that mean something in a URL. It has to stay one piece between
// "/research/" and "/status".
TEST_F(HomeResearchTest, TheIdIsOneEncodedPathSegment)
{
    // Slash becomes %2F, space %20, question mark %3F and hash %23. Left as they are, the slash
    // would split the segment, and the other two marks would begin a query and a fragment.
    const QUrl url = HomePage::researchStatusURL("a/b c?d#e");
    EXPECT_EQ(url.toEncoded(), agent.peer().baseUrl().toEncoded() + "/research/a%2Fb%20c%3Fd%23e/status");
    page->followBackgroundResearch("a/b c");
    // The same rule on the wire: the request target the agent receives must still be encoded, not
    // only the URL that was built.
    clock.advance(5);
    ASSERT_TRUE(waitUntil([&] { return !agent.peer().requests().isEmpty(); }));
    EXPECT_EQ(agent.peer().requests().last().target, "/research/a%2Fb%20c/status");
}

// Home without its background jobs.
class QuietHomePage : public HomePage {
public:
    using HomePage::HomePage;
    // Left empty so that the timers and requests these tests count are not mixed with those of
    // background jobs.
    void startAllBackgroundCaches() override {}
};

// The side panel over the Home content and the input panel's actions.
class HomeResearchPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // The default is a stream that gives no answer, which keeps a panel in its working state.
        // A test that needs results sets its events before it opens the panel.
        agent.researchReply(FakeReply::hung());
        page = std::make_unique<QuietHomePage>(context);
    }
    void TearDown() override
    {
        // Widgets handed to deleteLater outlive the page's reset, so they are flushed before the
        // defaults they may read are taken away.
        page.reset();
        flushDeletes();
        UserDefaults::setStandard(nullptr);
    }
    void build(int width, int height)
    {
        // Sized before it is shown, so the first layout already has the size under test.
        page->resize(width, height);
        page->show();
        page->ensureBuilt();
        drainMainQueue();
    }
    static void flushDeletes()
    {
        drainMainQueue();
        // Deferred deletes normally wait for control to return to the event loop. Naming the event
        // type delivers them now, so a QPointer can be checked on the next line. The queue is
        // drained first because work on it may itself call deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The panel's own fades and moves have ended (its spinner keeps turning). Its tweens on the
    // program's clock go on only as the fake clock is moved: it is moved in small steps while one runs.
    bool settled(QWidget *w)
    {
        return waitUntil([this, w] {
            bool running = false;
            // Only animations owned by the widget itself count. A search through the whole tree
            // would also find endless ones deeper down, and the wait would not end.
            for (auto *a : w->findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly)) {
                auto *onClock = qobject_cast<ClockAnimation *>(a);
                // Each round moves the fake clock by 0.02 s and asks again, so a 0.3 s tween takes
                // about 15 rounds. Other animations run in real time and are simply waited for.
                if (onClock && onClock->isRunning()) {
                    clock.advance(0.02);
                    return false;
                }
                running = running || a->state() == QAbstractAnimation::Running;
            }
            return !running;
        });
    }
    // An input panel as a host view would build it: a caption, then the query field.
    QLineEdit *inputPanel(const QString &text)
    {
        auto *input = new QWidget(page->homeContentView);
        input->setGeometry(100, 100, 400, 120);
        Layer::ensure(input)->setBackgroundColor(Qt::white);
        auto *caption = new QLabel("Research", input);
        // The page finds the query field by this property, so the caption carries a different
        // value and has to be passed over.
        caption->setProperty("identifier", "researchCaption");
        auto *field = new QLineEdit(text, input);
        field->setProperty("identifier", "researchQuery");
        // Gives the field a layer, which the shake check reads later.
        Layer::ensure(field);
        input->show();
        page->researchInputPanel = input;
        return field;
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    UserDefaults defaults;
    FakeAgent agent;
    FakeBackend backend;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
};

// Checks the panel at both ends of its entrance, for a wide window and for a narrow, tall one.
TEST_F(HomeResearchPanelTest, FrameFollowsTheHomeContentAndRisesIntoPlace)
{
    // The gap is measured from the bottom but Qt counts y from the top, so y is 600 - 70 - 400 =
    // 130 in the first case and 800 - 170 - 400 = 230 in the second.
    const struct {
        int width, height;
        QRect frame; // Qt coordinates of the resting frame
    } cases[] = {
        // 700×600: x 100, 70 from the bottom, 500×400.
        {700, 600, QRect(100, 600 - 70 - 400, 500, 400)},
        // 400 wide: 340 wide at x 30; 800 high: 170 from the bottom.
        {400, 800, QRect(30, 800 - 170 - 400, 340, 400)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The new page is made before the assignment destroys the old one, so for a moment both
        // use the same context.
        page = std::make_unique<QuietHomePage>(context);
        build(c.width, c.height);
        // The expected frames hold only for this content size, so a wrong size ends the test
        // before the panel is blamed.
        ASSERT_EQ(page->homeContentView->size(), QSize(c.width, c.height));
        page->showResearchPanel("How do tides work?");
        ResearchPanelView *panel = page->researchPanel;
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->parentWidget(), page->homeContentView.data());
        // It starts 30 points lower and transparent.
        EXPECT_EQ(panel->geometry(), c.frame.translated(0, 30));
        // The tolerance leaves room for a fade that has already begun. The background fades
        // through its colour's alpha, the header through an opacity effect.
        EXPECT_NEAR(Layer::of(panel)->presentation().backgroundColor.alphaF(), 0, 0.05);
        auto *header = panel->findChild<QWidget *>("researchHeader");
        ASSERT_TRUE(header);
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(header->graphicsEffect());
        ASSERT_TRUE(fade);
        EXPECT_NEAR(fade->opacity(), 0, 0.05);
        EXPECT_EQ(panel->currentQuery(), "How do tides work?");
        ASSERT_TRUE(settled(panel));
        EXPECT_EQ(panel->geometry(), c.frame);
        EXPECT_DOUBLE_EQ(Layer::of(panel)->presentation().backgroundColor.alphaF(), 1.0);
        // The effect is removed once the fade is over, not left on at full opacity.
        EXPECT_FALSE(header->graphicsEffect());
        EXPECT_TRUE(panel->isVisible());
    }
}

// Opening the side panel closes the results panel, runs the query over the stream and reports one
// finished session to the context.
TEST_F(HomeResearchPanelTest, RunsItsResearchAndReportsTheSavedSession)
{
    build(900, 700);
    // The results panel gives way at once.
    page->showRichDynamicPanel("Recent Notes", {{"📝", "Groceries", "Jan 4", std::nullopt, {}}});
    // A QPointer, because the test has to tell hidden from deleted: the panel is out of sight at
    // once but goes only with the deferred deletes at the end.
    QPointer<QWidget> results = context.slot->dynamicContentPanel;
    ASSERT_TRUE(results);
    const QList<QJsonObject> events{
        {{"step_type", "searching"}, {"title", "Searching for tides"}},
        {{"step_type", "summarizing"}, {"title", "Summarizing"}, {"summary", "Tides follow the Moon."},
         {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}}}}},
    };
    // Takes the place of the unanswered stream from SetUp, and so must come before the panel is
    // opened.
    agent.researchEvents(events);
    page->showResearchPanel("tides");
    EXPECT_FALSE(context.slot->dynamicContentPanel);
    EXPECT_FALSE(context.slot->dynamicContentVisible);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->isHidden());
    EXPECT_FALSE(results->parentWidget());
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/stream"));
    EXPECT_EQ(agent.researchRequests().last().json().value("query"), "tides");
    // The stream comes in through the event loop while the panel's timed steps need the clock, so
    // each round moves both on.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        drainMainQueue();
        return !context.completedResearch.isEmpty();
    }));
    ASSERT_EQ(context.completedResearch.size(), 1);
    EXPECT_EQ(context.completedResearch[0].query, "tides");
    EXPECT_EQ(page->researchPanel->finalSummary(), "Tides follow the Moon.");
    flushDeletes();
    EXPECT_FALSE(results);
}

// Unlike closing, replacing has no fade: the old panel is hidden and detached straight away, and
// no second one is left among the content's children.
TEST_F(HomeResearchPanelTest, ASecondPanelReplacesTheFirstAtOnce)
{
    build(700, 600);
    page->showResearchPanel("first");
    QPointer<ResearchPanelView> first = page->researchPanel;
    // Makes sure the first research is under way, so the replacement happens with a request still
    // open.
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/stream"));
    page->showResearchPanel("second");
    ResearchPanelView *second = page->researchPanel;
    ASSERT_TRUE(first);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(first->parentWidget());
    EXPECT_EQ(second->parentWidget(), page->homeContentView.data());
    EXPECT_EQ(second->currentQuery(), "second");
    flushDeletes();
    EXPECT_FALSE(first);
    EXPECT_EQ(page->homeContentView->findChildren<ResearchPanelView *>().size(), 1);
}

// Covers closing by the button, closing with no panel open, and opening a new panel while the old
// one is still fading.
TEST_F(HomeResearchPanelTest, TheCloseButtonFadesThePanelOutAndDown)
{
    build(700, 600);
    // Nothing to hide: nothing happens.
    const int timers = clock.pendingTimers();
    page->hideResearchPanel();
    EXPECT_EQ(clock.pendingTimers(), timers);

    page->showResearchPanel("tides");
    QPointer<ResearchPanelView> panel = page->researchPanel;
    ASSERT_TRUE(settled(panel));
    const QPoint rest = panel->pos();
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    // The alpha reads 0 right after the click, though the panel is still held and visible. It is
    // no sign that the fade has ended; the cleared pointer is.
    EXPECT_DOUBLE_EQ(PanelFade::alpha(panel), 0.0);
    EXPECT_EQ(page->researchPanel, panel);
    // It sinks 20 points on the program's clock and goes when its fade ends.
    clock.advance(0.24);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NEAR(panel->pos().y(), rest.y() + 20, 1);
    EXPECT_EQ(panel->pos().x(), rest.x());
    // Together with the 0.24 s above this makes 0.25 s, the length of the fade.
    clock.advance(0.01);
    EXPECT_FALSE(page->researchPanel);
    flushDeletes();
    EXPECT_FALSE(panel);

    // A panel opened while the old one fades stays held once the fade ends.
    page->showResearchPanel("one");
    page->hideResearchPanel();
    page->showResearchPanel("two");
    QPointer<ResearchPanelView> two = page->researchPanel;
    // Passes the 0.25 s end of the first panel's fade. That end may remove only its own panel and
    // must not clear the pointer, which by now holds the second.
    clock.advance(0.3);
    ASSERT_TRUE(two);
    EXPECT_EQ(page->researchPanel, two);
    EXPECT_TRUE(two->isVisible());
    page->hideResearchPanel();
    clock.advance(0.25);
    EXPECT_FALSE(page->researchPanel);
}

// Takes the input panel through its cases in turn: not there, blank text, focus by voice, and a
// query with blanks around it.
TEST_F(HomeResearchPanelTest, InputPanelSubmitsTrimmedQueriesAndShakesOnBlanks)
{
    build(700, 600);
    const int timers = clock.pendingTimers();
    // No input panel: the actions do nothing.
    page->startDeepResearch();
    page->voiceResearchInput();
    page->closeResearchInput();
    EXPECT_FALSE(page->researchPanel);
    EXPECT_EQ(clock.pendingTimers(), timers);

    QLineEdit *field = inputPanel(" \n\t  \n");
    QPointer<QWidget> input = page->researchInputPanel;
    page->startDeepResearch();
    EXPECT_TRUE(Layer::of(field)->animation("shake"));
    EXPECT_FALSE(page->researchPanel);
    EXPECT_EQ(page->researchInputPanel, input);
    // Gives a delayed close the time to show itself; a blank query must leave the input panel
    // open.
    clock.advance(1);
    EXPECT_TRUE(input && input->isVisible());

    page->voiceResearchInput();
    // The page's focusWidget names the child that last asked for focus, even when the test window
    // is not the active one.
    EXPECT_EQ(page->focusWidget(), field);

    field->setText("  Why is the sky blue?\n");
    page->startDeepResearch();
    ASSERT_TRUE(page->researchPanel);
    EXPECT_EQ(page->researchPanel->currentQuery(), "Why is the sky blue?");
    // As with the side panel, the alpha is 0 at once, but the input panel is held until its own
    // fade ends, here after 0.2 s.
    EXPECT_DOUBLE_EQ(PanelFade::alpha(input), 0.0);
    EXPECT_EQ(page->researchInputPanel, input);
    clock.advance(0.2);
    EXPECT_FALSE(page->researchInputPanel);
    flushDeletes();
    EXPECT_FALSE(input);
}

// Fixes how the query field is looked up: among direct children, by the first match, which must
// also be a line edit.
TEST_F(HomeResearchPanelTest, OnlyADirectTextFieldChildIsTheQueryField)
{
    build(700, 600);
    // The first child with the identifier decides, and a label is no text field.
    auto *input = new QWidget(page->homeContentView);
    // Made before the line edit, so it comes first among the children and is the match that
    // counts.
    auto *label = new QLabel("tides", input);
    label->setProperty("identifier", "researchQuery");
    auto *field = new QLineEdit("tides", input);
    field->setProperty("identifier", "researchQuery");
    page->researchInputPanel = input;
    page->startDeepResearch();
    page->voiceResearchInput();
    EXPECT_FALSE(page->researchPanel);
    EXPECT_NE(page->focusWidget(), field);

    // A field deeper down is not found either.
    auto *nested = new QWidget(page->homeContentView);
    // The extra level makes the field a grandchild of the input panel, out of reach of a search
    // through direct children.
    auto *box = new QWidget(nested);
    auto *deep = new QLineEdit("tides", box);
    deep->setProperty("identifier", "researchQuery");
    page->researchInputPanel = nested;
    page->startDeepResearch();
    EXPECT_FALSE(page->researchPanel);
    EXPECT_EQ(page->researchInputPanel, nested);
}

} // namespace

// Status polls that fail do not leave the job line up for ever: three failures in a row end the job
// as failed; a poll that answers in between starts the count again.
TEST_F(HomeResearchTest, ThreeFailedPollsInARowEndTheJobAsFailed)
{
    const QString researching = "🔬 Researching in the background...";
    // Three kinds of failed poll: an error status, a body that does not parse, and valid JSON
    // without the status key.
    const struct {
        const char *name;
        FakeReply failed;
    } cases[] = {
        {"HTTP 500", FakeReply::json({{"detail", "worker gone"}}, 500)},
        {"undecodable", FakeReply::text("not json", 200, "application/json")},
        {"no status", FakeReply::json({{"progress", 40}})},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case (job1, job2, job3) keeps the scripted answers of one case out of
        // the next.
        const QString id = QString("job%1").arg(++n);
        // The count of failures in a row runs 1, 2, back to 0 on "running", then 1, 2, 3. Only the
        // sixth poll ends the job.
        agent.researchStatusReplies(id, {c.failed, c.failed, status("running"), c.failed, c.failed, c.failed});
        page->followBackgroundResearch(id);
        tick();
        tick();
        tick(); // running: the count starts again
        tick();
        tick();
        // Four of the five polls so far have failed, yet the job lives, because no three of them
        // came in a row.
        EXPECT_EQ(context.researchJobId, id);
        EXPECT_EQ(context.shownStatus(), researching);
        tick(); // the third failure in a row
        EXPECT_FALSE(context.researchJobId);
        EXPECT_FALSE(page->researchPollTimer);
        EXPECT_EQ(context.statuses.last().first, "⚠️ Research failed — try again");
        EXPECT_EQ(context.statuses.last().second, DesignColors::red());
        EXPECT_EQ(context.shownStatus(), "⚠️ Research failed — try again");
        const int polls = int(agent.researchStatusRequests().size());
        clock.advance(30);
        drainMainQueue();
        EXPECT_EQ(agent.researchStatusRequests().size(), polls);
        EXPECT_TRUE(notifications.shown.isEmpty());
    }

    // The agent gone altogether: the same after three refused polls.
    page->followBackgroundResearch("r-gone");
    agent.peer().stop();
    // A stopped agent records nothing, so the helper must not wait for a request. It still waits
    // until the page has no poll out, which is when the refusal has been counted.
    tick(false);
    tick(false);
    EXPECT_EQ(context.researchJobId, QString("r-gone"));
    tick(false);
    EXPECT_FALSE(context.researchJobId);
    EXPECT_EQ(context.shownStatus(), "⚠️ Research failed — try again");
    // Stricter than a check of the poll timer: nothing at all is left waiting on the clock.
    EXPECT_EQ(clock.pendingTimers(), 0);
}
