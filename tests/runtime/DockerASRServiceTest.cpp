/*
 * Checks how DockerASRService goes from startService() to a running, stopped or failed container,
 * and which docker commands it issues on the way. A fake docker tool replies by preset state or by
 * script and records its calls, while recording hooks collect console lines, alerts and opened
 * addresses. The health addresses never answer here, so a start that has to wait for the services
 * stays in containerStarting. Commands run on pool threads and report through the main queue,
 * which is why the tests wait for a call or a status before they compare lists.
 */
#include "runtime/DockerASRService.h"
#include "RecordingDockerHooks.h"

#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QThreadPool>
#include <QDir>
#include <gtest/gtest.h>

namespace {

using Kind = DockerASRStatus::Kind;

// The description carries a status's message as well as its kind, as in "dockerStopped(...)", so
// comparing these texts checks both.
QStringList kinds(const QList<DockerASRStatus> &statuses)
{
    QStringList out;
    for (const DockerASRStatus &s : statuses)
        out << s.description();
    return out;
}

const QString kContainer = "quovell-unified";

} // namespace

class DockerASRServiceTest : public ::testing::Test {
protected:
    void SetUp() override { make(settingsFor(fake)); }

    void TearDown() override
    {
        // Commands still on the pool are waited for and their posted results handled before the
        // service they report to is destroyed.
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
    }

    // Just the docker path comes from the argument; the launch program and the marker paths always
    // lie in the fixture's own fake, also when a test brings a second one.
    DockerSettings settingsFor(const FakeDocker &docker)
    {
        DockerSettings s = DockerSettings::defaults();
        s.dockerPaths = {docker.path()};
        // Nothing listens on port 1: the services do not answer.
        s.speechHealthURL = QUrl("http://127.0.0.1:1/");
        s.agentHealthURL = QUrl("http://127.0.0.1:1/health");
        s.launchProgram = fake.addTool("systemctl");
        // Docker Desktop's case: Docker Desktop installed and no Docker Engine, whatever the host has.
        s.engineMarkers = {fake.dir() + "/docker.service"};
        // The engine marker above is never created while this directory is, and that difference is
        // what makes the service see Docker Desktop without an Engine.
        s.desktopInstalledPath = fake.dir() + "/docker-desktop";
        QDir().mkpath(s.desktopInstalledPath);
        s.osReleasePath = fake.dir() + "/os-release"; // no distribution known unless a test writes one
        return s;
    }

    // May be called again within a test: the new service is built first and the assignment then
    // destroys the old one, so the old one should have nothing left in progress.
    void make(const DockerSettings &s)
    {
        service = std::make_unique<DockerASRService>(s, recordingHooks(written, alerts, alertAnswer, opened));
        service->onLogOutput = [this](const QString &line) { logged << line; };
    }

    void start()
    {
        service->startService([this](DockerASRStatus s) { statuses << s; });
    }

    bool waitForStatus(Kind kind, int timeoutMs = 20000)
    {
        return waitUntil([&] { return !statuses.isEmpty() && statuses.last().kind == kind; }, timeoutMs);
    }

    FakeScheduler clock;
    FakeDocker fake;
    std::unique_ptr<DockerASRService> service;
    QList<DockerASRStatus> statuses;
    QStringList written;
    QStringList logged;
    QList<QStringList> alerts;
    // The index of the alert button taken as pressed. With the buttons "Open Docker|Later", 1
    // stands for "Later".
    int alertAnswer = 1;
    QList<QUrl> opened;
};

TEST_F(DockerASRServiceTest, RunningContainerIsReportedAtOnceAndWatched)
{
    // Running is reached although the health addresses do not answer: a container that is already
    // up is reported without waiting for its services.
    fake.setState("container", "running");
    start();
    ASSERT_TRUE(waitForStatus(Kind::running));
    EXPECT_EQ(kinds(statuses), (QStringList{"containerStarting", "running"}));
    // The name filter is anchored at both ends because docker also matches parts of names; without
    // the anchors a container with a longer name could be taken for this one.
    EXPECT_EQ(fake.calls(), (QList<QStringList>{{"info"},
                                {"ps", "-a", "--filter", "name=^quovell-unified$", "--format", "{{.Status}}"}}));
    EXPECT_TRUE(written.contains("✅ ASR container already running"));
    EXPECT_EQ(written.first(), "🐳 Starting Docker ASR service...");
    // The single timer left is the watch, with its first check due in 30 s.
    EXPECT_EQ(clock.pendingTimers(), 1);
    EXPECT_DOUBLE_EQ(clock.nextDue(), 30.0);
    EXPECT_FALSE(service->isStartInProgress());
}

TEST_F(DockerASRServiceTest, ContainerStatusTextDecidesRunningOrStopped)
{
    struct Case {
        QString psOutput;
        int exitCode;
        bool running;
    };
    // The text counts as running when it begins with "Up", whatever its case and surrounding
    // spaces, so a paused container is running too. Empty output, as for a container that does not
    // exist, leads to a start like "Exited" or "Created".
    const Case cases[] = {
        {"Up 5 minutes\n", 0, true},
        {"Up 2 hours (Paused)", 0, true},
        {"  up 1 second  ", 0, true},
        {"Exited (137) 3 hours ago", 0, false},
        {"Created", 0, false},
        {"", 0, false},
        {"Up 5 minutes", 1, true}, // the exit code is not looked at
    };
    for (const Case &c : cases) {
        FakeDocker docker;
        docker.script("ps", FakeDocker::Reply().exit(c.exitCode).stdOut(c.psOutput));
        docker.script("start", FakeDocker::Reply().exit(0));
        // Statuses of the previous case would otherwise satisfy the waits below at once.
        statuses.clear();
        make(settingsFor(docker));
        start();
        ASSERT_TRUE(waitUntil([&] { return docker.callCount("ps") == 1 && !statuses.isEmpty(); }));
        if (c.running) {
            ASSERT_TRUE(waitForStatus(Kind::running)) << c.psOutput.toStdString();
            EXPECT_EQ(docker.callCount("start"), 0);
        } else {
            ASSERT_TRUE(docker.waitForCalls("start", 1)) << c.psOutput.toStdString();
        }
        // Ends the watch or the health wait of this case before its docker goes out of scope at
        // the end of the round.
        service->stopService();
        ASSERT_TRUE(docker.waitForCalls("stop", 1));
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
    }
}

TEST_F(DockerASRServiceTest, DaemonNotAnsweringAsksTheUserToStartDocker)
{
    fake.setState("daemon", "down");
    start();
    // Three statuses are awaited rather than a kind, because the second and the third are both
    // dockerStopped and differ in their message.
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 3; }));
    // Told "Later", the service still awaits the daemon, saying what to do.
    EXPECT_EQ(kinds(statuses), (QStringList{"containerStarting", "dockerStopped",
                                   "dockerStopped(Docker Desktop is not running. Start Docker Desktop; Quovell goes on "
                                   "by itself once it answers.)"}));
    EXPECT_TRUE(written.contains("⚠️ Docker daemon not running"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], (QStringList{"Start Docker Desktop",
                             "Docker Desktop needs to be running for speech recognition.\n\nPlease start Docker Desktop "
                             "and wait until its icon appears in the tray.",
                             "Open Docker|Later"}));
    // "Later" starts nothing; the daemon is looked for again, nothing more.
    ASSERT_TRUE(fake.waitForCalls("info", 2));
    // Lets the result of a repeated look at the daemon arrive, if it is there, before checking
    // that it added no status.
    drainMainQueue();
    EXPECT_EQ(fake.callCount("systemctl"), 0);
    EXPECT_EQ(fake.callCount("ps"), 0);
    EXPECT_EQ(statuses.size(), 3);
}

TEST_F(DockerASRServiceTest, MissingContainerIsRemovedAndCreatedWithExactArguments)
{
    fake.setState("container", "missing");
    start();
    ASSERT_TRUE(fake.waitForCalls("run", 1));
    // The fake records a call before its result has been handled, so the test also waits for the
    // last log line that follows a successful run.
    ASSERT_TRUE(waitUntil([&] { return logged.contains("Initializing AI models..."); }));
    const QList<QStringList> calls = fake.calls();
    // The calls are info, ps, start, rm and run: start is tried first, and its failure leads to
    // removal and creation.
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[2], (QStringList{"start", kContainer}));
    EXPECT_EQ(calls[3], (QStringList{"rm", "-f", kContainer}));
    EXPECT_EQ(calls[4], (QStringList{"run", "-d", "--name", kContainer, "-p", "127.0.0.1:8001:8001", "-p",
                            "127.0.0.1:8082:8082", "-p", "127.0.0.1:8765:8765", "--restart", "unless-stopped",
                            "radorazaru/unified-nollm:latest"}));
    EXPECT_TRUE(written.contains("❌ Failed to start container: Error response from daemon: No such container: "
                                 "quovell-unified\nError: failed to start containers: quovell-unified\n"));
    EXPECT_TRUE(written.contains("✅ Container started: 4f1c2a9b8e7d"));
    EXPECT_EQ(logged, (QStringList{"Starting existing container...", "Recreating container...",
                          "Creating container: quovell-unified", "Starting container with ports 8001, 8082, 8765...",
                          "✓ Container started", "Initializing AI models..."}));
    // No running status follows, because the created container's services never answer in this
    // fixture.
    EXPECT_EQ(kinds(statuses), (QStringList{"containerStarting", "containerStarting", "containerStarting"}));
}

TEST_F(DockerASRServiceTest, FailedRunEndsInAnErrorAndFailedRemovalIsIgnored)
{
    fake.setState("container", "missing");
    // The failed removal must not end the start. That run is still called shows in its own error
    // text below, which is the one reported.
    fake.script("rm", FakeDocker::Reply().exit(1).stdErr("rm broke"));
    fake.script("run", FakeDocker::Reply().exit(125).stdErr("docker: port is already allocated."));
    start();
    ASSERT_TRUE(waitForStatus(Kind::error));
    EXPECT_EQ(statuses.last(), DockerASRStatus::makeError("Failed to start ASR service"));
    EXPECT_TRUE(written.contains("❌ Failed to start container: docker: port is already allocated."));
    EXPECT_EQ(logged.last(), "Error: Failed to start container");
    EXPECT_FALSE(service->isStartInProgress());
    // A failed run leaves neither a health retry nor a watch behind.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(DockerASRServiceTest, SecondStartWhileOneRunsOnlyReplacesTheCallback)
{
    fake.setState("container", "running");
    // The delay keeps the first start busy with info while the second call comes in.
    fake.script("info", FakeDocker::Reply().after(0.3));
    QList<DockerASRStatus> first;
    service->startService([&](DockerASRStatus s) { first << s; });
    ASSERT_TRUE(service->isStartInProgress());
    start();
    ASSERT_TRUE(waitForStatus(Kind::running));
    // One info and one ps for two calls of startService(): the second call joined the start in
    // progress.
    EXPECT_EQ(fake.callCount("info"), 1);
    EXPECT_EQ(fake.callCount("ps"), 1);
    // The first callback may have received an early status or none, depending on when it was
    // replaced, but not the final one.
    EXPECT_TRUE(first.isEmpty() || first.last().kind != Kind::running);
    EXPECT_EQ(statuses.last(), DockerASRStatus(Kind::running));
}

TEST_F(DockerASRServiceTest, StopEndsStoppedEvenWhenTheContainerIsMissing)
{
    fake.setState("container", "missing");
    QStringList order;
    service->startService([&](DockerASRStatus s) { order << "status:" + s.description(); });
    drainMainQueue();
    // Statuses of the start are dropped, so that order holds what happens from the stop on.
    order.clear();
    QThreadPool::globalInstance()->waitForDone(10000);
    drainMainQueue();
    order.clear();
    service->stopService([&] { order << "completion"; });
    ASSERT_TRUE(waitUntil([&] { return order.contains("status:stopped"); }));
    // Also guards the next check: indexOf() gives -1 for a missing entry, which would count as
    // coming before the status.
    EXPECT_EQ(order.filter("completion").size(), 1);
    EXPECT_LT(order.indexOf("completion"), order.indexOf("status:stopped"));
    EXPECT_EQ(fake.callsOf("stop").last(), (QStringList{"stop", kContainer}));
    EXPECT_TRUE(written.contains("🛑 Stopping ASR container..."));
}

TEST_F(DockerASRServiceTest, HungDockerCommandsTimeOutInsteadOfStallingStartOrStop)
{
    fake.script("info", FakeDocker::Reply().hangs());
    start();
    ASSERT_TRUE(fake.waitForCalls("info", 1));
    // Taken from the settings in use, so the test follows the time-out if its default changes.
    clock.advance(service->settings().commandTimeout);
    // A daemon that does not answer in time counts as not running.
    ASSERT_TRUE(waitForStatus(Kind::dockerStopped));

    fake.script("stop", FakeDocker::Reply().hangs());
    bool stopped = false;
    // The start is still waiting for the daemon at this point. The stop must complete and report
    // stopped even though its own docker command has to be timed out.
    service->stopService([&] { stopped = true; });
    ASSERT_TRUE(fake.waitForCalls("stop", 1));
    clock.advance(service->settings().commandTimeout);
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    ASSERT_TRUE(waitForStatus(Kind::stopped));
}
