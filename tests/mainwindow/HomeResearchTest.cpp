#include "core/DeviceIdManager.h"
#include "design/DesignColors.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAgent.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/StdoutCapture.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

class HomeResearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserNotifications::setShared(&notifications);
        page = std::make_unique<HomePage>(context);
    }
    void TearDown() override
    {
        page.reset();
        drainMainQueue();
        UserNotifications::setShared(nullptr);
    }
    // follows: the start succeeds and the status line says so; else nothing visible changes.
    void start(const QString &query, bool follows = true)
    {
        const int before = int(agent.researchStartRequests().size());
        const int statuses = int(context.statuses.size());
        page->startBackgroundResearch(query);
        ASSERT_TRUE(agent.peer().waitForRequests(before + 1, "/research/start"));
        if (follows) {
            ASSERT_TRUE(waitUntil([&] { return context.statuses.size() > statuses; }));
        } else {
            waitUntil([&] { return agent.peer().openReplies() == 0; });
            waitUntil([] { return false; }, 300);
        }
        drainMainQueue();
    }
    // One poll tick and, when it asks, the answer handled.
    void tick(bool asks = true)
    {
        const int before = int(agent.researchStatusRequests().size());
        clock.advance(5);
        if (asks)
            ASSERT_TRUE(waitUntil([&] { return agent.researchStatusRequests().size() > before; }));
        ASSERT_TRUE(waitUntil([&] { return page->researchStatusRequestsOut() == 0; }));
        drainMainQueue();
    }
    static FakeReply status(const QString &s, const QJsonValue &query = QJsonValue::Undefined)
    {
        QJsonObject o{{"status", s}};
        if (!query.isUndefined())
            o.insert("query", query);
        return FakeReply::json(o);
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeUserNotifications notifications;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
};

TEST_F(HomeResearchTest, StartPollUntilCompleteAndAnnounceOnce)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("running"), status("Complete"), status("complete", "Quantum dots")});
    start("Quantum dots?");
    const QJsonObject body = agent.researchStartRequests()[0].json();
    EXPECT_EQ(body, (QJsonObject{{"query", "Quantum dots?"}, {"user_id", DeviceIdManager::shared().deviceId()},
                                 {"max_sources", 5}}));
    EXPECT_EQ(agent.researchStartRequests()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(context.researchJobId, QString("r1"));
    ASSERT_FALSE(context.statuses.isEmpty());
    EXPECT_EQ(context.statuses.last().first, "🔬 Researching in the background...");
    EXPECT_EQ(context.statuses.last().second, DesignColors::blue());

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
    EXPECT_EQ(n.body, "Quantum dots");
    EXPECT_TRUE(n.sound);
    EXPECT_EQ(n.userInfo, (QVariantMap{{"research_id", "r1"}}));
    EXPECT_TRUE(n.categoryIdentifier.isEmpty());
    EXPECT_EQ(context.statuses.last().first, "✅ Research ready — check Research tab");
    EXPECT_EQ(context.statuses.last().second, DesignColors::green());
    EXPECT_FALSE(context.researchJobId);
    EXPECT_FALSE(page->researchPollTimer);
    clock.advance(30);
    drainMainQueue();
    EXPECT_EQ(agent.researchStatusRequests().size(), 3);
    EXPECT_EQ(notifications.shown.size(), 1);
}

TEST_F(HomeResearchTest, ErrorAndQuestionlessCompletion)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("error")});
    start("q");
    tick();
    EXPECT_EQ(context.statuses.last().first, "⚠️ Research failed — try again");
    EXPECT_EQ(context.statuses.last().second, DesignColors::red());
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_FALSE(context.researchJobId);

    agent.researchStartReply(FakeReply::json({{"research_id", "r2"}}));
    agent.researchStatusReplies("r2", {status("complete", 7)});
    start("q");
    tick();
    ASSERT_EQ(notifications.shown.size(), 1);
    EXPECT_EQ(notifications.shown[0].body, "Research");
}

TEST_F(HomeResearchTest, ASecondStartReplacesTheJobAndAFailedOneDoesNot)
{
    agent.researchStartReply(FakeReply::json({{"research_id", "r1"}}));
    agent.researchStatusReplies("r1", {status("running")});
    agent.researchStatusReplies("r2", {status("running"), status("complete", "Second")});
    start("first");
    tick();
    for (const FakeReply &failed : {FakeReply::json({{"error", "busy"}}, 500), FakeReply::text("nope"),
                                    FakeReply::json({{"research_id", 12}})}) {
        agent.researchStartReply(failed);
        StdoutCapture out;
        start("fails", false);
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

TEST_F(HomeResearchTest, ClearedIdStopsSilently)
{
    page->followBackgroundResearch("r1");
    agent.researchStatusReplies("r1", {status("running")});
    tick();
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    context.researchJobId.reset();
    const int statuses = int(context.statuses.size());
    tick(false);
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    EXPECT_FALSE(page->researchPollTimer);
    EXPECT_EQ(context.statuses.size(), statuses);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(HomeResearchTest, LateAndOverlappingStatusReplies)
{
    // r1 answers "complete" slowly; r2 is started meanwhile: the old answer changes nothing.
    agent.researchStatusReplies("r1", {status("complete", "Old").withDelay(0.5)});
    agent.researchStatusReplies("r2", {status("running")});
    page->followBackgroundResearch("r1");
    clock.advance(5);
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/research/r1/status"));
    // A slow agent: the next tick sends nothing while the request is out.
    clock.advance(5);
    drainMainQueue();
    EXPECT_EQ(agent.researchStatusRequests().size(), 1);
    page->followBackgroundResearch("r2");
    ASSERT_TRUE(waitUntil([&] { return page->researchStatusRequestsOut() == 0; }));
    drainMainQueue();
    EXPECT_TRUE(notifications.shown.isEmpty());
    EXPECT_EQ(context.researchJobId, QString("r2"));
    EXPECT_TRUE(page->researchPollTimer);
    tick();
    EXPECT_EQ(agent.researchStatusRequests().last().path, "/research/r2/status");
    // r1's finished request no longer blocks anything, and no start was ever sent.
    EXPECT_TRUE(agent.researchStartRequests().isEmpty());
}

TEST_F(HomeResearchTest, TheIdIsOneEncodedPathSegment)
{
    const QUrl url = HomePage::researchStatusURL("a/b c?d#e");
    EXPECT_EQ(url.toEncoded(), agent.peer().baseUrl().toEncoded() + "/research/a%2Fb%20c%3Fd%23e/status");
    page->followBackgroundResearch("a/b c");
    clock.advance(5);
    ASSERT_TRUE(waitUntil([&] { return !agent.peer().requests().isEmpty(); }));
    EXPECT_EQ(agent.peer().requests().last().target, "/research/a%2Fb%20c/status");
}

} // namespace
