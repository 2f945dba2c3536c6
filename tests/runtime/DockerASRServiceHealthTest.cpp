/*
 * Drives a DockerASRService through its health checks against a fake docker tool, a fake HTTP peer
 * and a fake clock. The fixture points both health addresses at the peer, whose two routes reply
 * with the status that answer() last set. A test first waits until a request or timer is really
 * there and then advances the clock; time moved too early would pass before the awaited step was
 * armed. Results arrive through the main queue in statuses, written and logged, so they are read
 * after waitUntil() or drainMainQueue().
 */
#include "runtime/DockerASRService.h"

#include "support/FakeDocker.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using Kind = DockerASRStatus::Kind;

// The next timer due is the 2 s retry (a request's own 5 s time-out is further away).
bool waitForRetry(const FakeScheduler &clock)
{
    // A negative value never counts as a retry, and the 1e-9 absorbs rounding from adding up clock
    // steps.
    return waitUntil([&] {
        const double due = clock.nextDue();
        return due >= 0 && due <= 2.0 + 1e-9;
    });
}

// The requests go out from the main event loop, so it has to run while waiting.
bool requested(const FakeHttpPeer &peer, int count, const QString &path)
{
    return waitUntil([&] { return peer.requestCount(path) >= count; });
}

} // namespace

class DockerASRServiceHealthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DockerSettings s = DockerSettings::defaults();
        s.dockerPaths = {fake.path()};
        s.speechHealthURL = peer.url("/");
        s.agentHealthURL = peer.url("/health");
        DockerASRHooks hooks;
        hooks.writeLine = [this](const QString &line) { written << line; };
        hooks.showAlert = [](const QString &, const QString &, const QStringList &) { return 1; };
        service = std::make_unique<DockerASRService>(s, hooks);
        service->onLogOutput = [this](const QString &line) { logged << line; };
        SetUpRoutes();
    }

    void TearDown() override
    {
        // The order matters: workers finish first, then the results they posted run on the main
        // queue while the service still exists, and last the service goes.
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
    }

    void SetUpRoutes()
    {
        // The status is loaded on each request, not when the route is set, so answer() takes
        // effect from the next request on.
        peer.route("GET", "/", [this](const CapturedRequest &) { return FakeReply::text("ok", speechStatus.load()); });
        peer.route("GET", "/health",
            [this](const CapturedRequest &) { return FakeReply::json({{"status", "ok"}}, agentStatus.load()); });
    }

    void answer(int speech, int agent)
    {
        speechStatus = speech;
        agentStatus = agent;
    }

    // The watch's check has finished when only the watch's own timer is left.
    bool watchCheckDone() { return waitUntil([&] { return clock.pendingTimers() == 1; }); }

    std::optional<bool> health()
    {
        // An empty result means that no callback came in time, which a test can tell apart from a
        // service reported unhealthy.
        std::optional<bool> result;
        service->checkServiceHealth([&](bool healthy) { result = healthy; });
        waitUntil([&] { return result.has_value(); });
        return result;
    }

    bool waitForStatus(Kind kind)
    {
        return waitUntil([&] { return !statuses.isEmpty() && statuses.last().kind == kind; });
    }

    FakeScheduler clock;
    FakeDocker fake;
    FakeHttpPeer peer;
    std::atomic<int> speechStatus{200};
    std::atomic<int> agentStatus{200};
    std::unique_ptr<DockerASRService> service;
    QList<DockerASRStatus> statuses;
    QStringList written, logged;
};

TEST_F(DockerASRServiceHealthTest, HealthyOnlyWhenSpeechAndThenAgentAnswer200)
{
    struct Case {
        int speech;
        int agent;
        bool healthy;
        int agentRequests;
    };
    // Speech is asked first and must answer exactly 200: with 503, 204 or 302 the check is already
    // lost and the agent gets 0 requests. With speech at 200 the agent is asked once and decides,
    // so 200/503 is unhealthy after 1 agent request.
    const Case cases[] = {
        {200, 200, true, 1},
        {200, 503, false, 1},
        {200, 404, false, 1},
        {503, 200, false, 0},
        {204, 200, false, 0},
        {302, 200, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1/%2").arg(c.speech).arg(c.agent).toStdString());
        answer(c.speech, c.agent);
        // Without this the counts would add up over the cases and agentRequests would not fit
        // after the first one.
        peer.clearRequests();
        auto h = health();
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(*h, c.healthy);
        EXPECT_EQ(peer.requestCount("/health"), c.agentRequests);
    }
}

TEST_F(DockerASRServiceHealthTest, AServiceThatDoesNotAnswerIsDownAfterFiveSeconds)
{
    peer.clearRoutes();
    peer.route("GET", "/", FakeReply::text("ok"));
    peer.route("GET", "/health", FakeReply::text("ok").withDelay(-1));
    std::optional<bool> result;
    service->checkServiceHealth([&](bool healthy) { result = healthy; });
    // The agent's request must be out before time moves, because the 5 s run from that request.
    // The steps 4.9 and 0.1 then test both sides of the limit.
    ASSERT_TRUE(requested(peer, 1, "/health"));
    clock.advance(4.9);
    drainMainQueue();
    EXPECT_FALSE(result.has_value());
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    peer.stop();
}

TEST_F(DockerASRServiceHealthTest, StoppedContainerStartsBecomesHealthyAndAFailedWatchStopsIt)
{
    answer(503, 200);
    service->startService([this](DockerASRStatus s) { statuses << s; });
    ASSERT_TRUE(fake.waitForCalls("start", 1));
    // Two failed checks, 2 s apart, then the services answer.
    ASSERT_TRUE(requested(peer, 1, "/"));
    // The retry must be armed before the clock moves; otherwise the 2 s would pass first and the
    // second check would still be 2 s away.
    ASSERT_TRUE(waitForRetry(clock));
    clock.advance(2.0);
    ASSERT_TRUE(requested(peer, 2, "/"));
    ASSERT_TRUE(waitForRetry(clock));
    // Switched before the clock moves, so that the third check, at 4 s, is the first to see 200
    // from both.
    answer(200, 200);
    clock.advance(2.0);
    ASSERT_TRUE(waitForStatus(Kind::running));
    EXPECT_EQ(fake.callCount("run"), 0);
    EXPECT_TRUE(written.contains("🔄 Starting existing ASR container..."));
    EXPECT_TRUE(written.contains("✅ ASR service is healthy and ready!"));
    EXPECT_EQ(logged, (QStringList{"Starting existing container...", "✓ Container started"}));
    EXPECT_EQ(statuses.first(), DockerASRStatus(Kind::containerStarting));

    // The watch: every 30 s; a healthy tick changes nothing, a failed one reports stopped.
    peer.clearRequests();
    clock.advance(30.0);
    // The agent is asked second, so a request to /health also shows that the speech check of this
    // tick has passed.
    ASSERT_TRUE(requested(peer, 1, "/health"));
    ASSERT_TRUE(watchCheckDone());
    drainMainQueue();
    EXPECT_EQ(statuses.last(), DockerASRStatus(Kind::running));
    // Speech still answers 200 here: a failing agent alone is enough for the watch to report
    // stopped.
    answer(200, 503);
    clock.advance(30.0);
    ASSERT_TRUE(waitForStatus(Kind::stopped));
    EXPECT_TRUE(written.contains("⚠️ ASR service health check failed"));
    // A later healthy check does not bring running back; the watch goes on.
    answer(200, 200);
    // Comparing the size as well as the last entry also catches a running status that was followed
    // by another stopped.
    const int count = int(statuses.size());
    peer.clearRequests();
    clock.advance(30.0);
    ASSERT_TRUE(requested(peer, 1, "/health"));
    ASSERT_TRUE(watchCheckDone());
    drainMainQueue();
    QStringList seen;
    for (const DockerASRStatus &st : statuses)
        seen << st.description();
    EXPECT_EQ(statuses.size(), count) << seen.join(",").toStdString() << " / " << written.join(" | ").toStdString();
    EXPECT_EQ(statuses.last(), DockerASRStatus(Kind::stopped));

    service->stopService();
    ASSERT_TRUE(fake.waitForCalls("stop", 1));
    QThreadPool::globalInstance()->waitForDone(10000);
    drainMainQueue();
    // Stopping must cancel the watch too, or its timer would still be pending here.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(DockerASRServiceHealthTest, ServicesThatNeverAnswerTimeOutAfter181Checks)
{
    answer(503, 503);
    service->startService([this](DockerASRStatus s) { statuses << s; });
    // Attempts 0 to 180 make 181 checks, and the last one is also followed by a 2 s wait, so the
    // time-out comes after 362 s on the fake clock.
    for (int attempt = 0; attempt <= 180; ++attempt) {
        ASSERT_TRUE(requested(peer, attempt + 1, "/")) << attempt;
        ASSERT_TRUE(waitForRetry(clock)) << attempt;
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitForStatus(Kind::error));
    EXPECT_EQ(statuses.last(), DockerASRStatus::makeError("ASR service failed to start"));
    EXPECT_EQ(peer.requestCount("/"), 181);
    EXPECT_EQ(logged.last(), "Error: Service startup timeout");
    QStringList progress, loading;
    for (int n = 10; n <= 180; n += 10) {
        // A line appears at every tenth attempt and gives the time at 2 s an attempt: n = 10 reads
        // 20s and n = 180 reads 360s, 18 lines in all.
        progress << QString("⏳ Waiting for ASR service to be ready... (%1s)").arg(2 * n);
        loading << QString("Loading models... (%1s)").arg(2 * n);
    }
    EXPECT_EQ(written.filter("⏳"), progress);
    EXPECT_EQ(logged.filter("Loading models"), loading);
    // No watch after a time-out.
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_FALSE(service->isStartInProgress());
}

TEST_F(DockerASRServiceHealthTest, StopDuringTheHealthWaitEndsTheStart)
{
    answer(503, 503);
    service->startService([this](DockerASRStatus s) { statuses << s; });
    ASSERT_TRUE(requested(peer, 1, "/"));
    ASSERT_TRUE(waitForRetry(clock));
    bool done = false;
    service->stopService([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(waitForStatus(Kind::stopped));
    // Were a check still to run, it would now succeed and show up as running. The 10 s cover five
    // retry intervals, yet the request count must stay at 1.
    answer(200, 200);
    clock.advance(10.0);
    drainMainQueue();
    EXPECT_EQ(peer.requestCount("/"), 1);
    EXPECT_EQ(statuses.last(), DockerASRStatus(Kind::stopped));
    EXPECT_FALSE(service->isStartInProgress());
}
