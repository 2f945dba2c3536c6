/*
 * Runs the Docker setup panel from its first screen to success, failure or a long wait, with no
 * real docker, network or waiting time. The fake docker holds the state of the daemon and the
 * container, the fake peer answers health requests from that state, and the fake scheduler moves
 * timers only when a test advances it. A test adjusts these fakes and the settings first, then
 * calls make() to build the runtime service and the panel on top of it, and then clicks or calls
 * startSetup(). Results are read back from the panel's log text, status line, button and rows, and
 * from the recorded docker calls. A test that builds more than one panel destroys the old one
 * before the next make().
 */
#include "runtime/DockerASRService.h"
#include "runtime/DockerSetupView.h"
#include "runtime/DockerWait.h"

#include "design/Layer.h"
#include "design/Symbols.h"
#include "support/DockerWaitSteps.h"
#include "support/FakeDocker.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {
const QString kImage = "radorazaru/unified-nollm:latest";
// Written once at the start of each run, so counting it in the log tells how many runs have begun.
const QString kStartedLog = "🚀 Starting Docker setup...\n";

QColor textColor(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}
} // namespace

// A panel over the fake docker command line and one fake peer holding the three local services
// ("/" speech, "/health" agent, "/llm/health" local model). By default the services answer once
// the container runs, as the real ones do.
class DockerSetupViewTest : public ::testing::Test {
protected:
    // Only prepares settings and routes; nothing is built until make(), so a test can still change
    // the settings, the routes or the docker state before the panel exists.
    void SetUp() override
    {
        settings = DockerSettings::defaults();
        settings.dockerPaths = {docker.path()};
        settings.osReleasePath = docker.dir() + "/os-release"; // no distribution known unless a test writes one
        settings.speechHealthURL = peer.url("/");
        settings.agentHealthURL = peer.url("/health");
        settings.launchProgram = docker.addTool("systemctl");
        settings.desktopInstalledPath = docker.dir() + "/docker-desktop";
        settings.machine = [] { return QStringLiteral("x86_64"); };
        settings.dockerDownloadSite = peer.baseUrl();
        settings.allowLoopbackHttp = true;
        serveWhenRunning("/", 200);
        serveWhenRunning("/health", 200);
        serveWhenRunning("/llm/health", 200);
    }

    // The order matters: the panel goes first because it was given a raw pointer to the service.
    // Work still in the thread pool then gets up to 20 seconds to finish, and what it posted to
    // the main queue is delivered while the service is still alive. Only then is the service
    // destroyed.
    void TearDown() override
    {
        view.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
        drainMainQueue();
        service.reset();
    }

    // The route answers `status` while the container runs and 503 otherwise.
    void serveWhenRunning(const QString &path, int status)
    {
        // The container state is read on each request, not when the route is set up, so a route
        // installed beforehand turns from 503 to `status` as soon as the fake container runs.
        // Passing 503 as `status` gives a service that stays down in both states.
        peer.route("GET", path, [this, status](const CapturedRequest &) {
            return docker.state("container") == "running" ? FakeReply::text("ok", status) : FakeReply::text("down", 503);
        });
    }

    // Any earlier panel must be gone before this is called, because the service is replaced before
    // the view and the old view would be left with a dangling pointer. With `panelSettings` the
    // panel can look for docker in another place than the service does.
    void make(std::optional<DockerSettings> panelSettings = std::nullopt)
    {
        DockerASRHooks hooks;
        hooks.writeLine = [](const QString &) {};
        // Alerts are answered at once with -1, so no dialog holds up a test.
        hooks.showAlert = [](const QString &, const QString &, const QStringList &) { return -1; };
        service = std::make_unique<DockerASRService>(settings, hooks);
        view = std::make_unique<DockerSetupView>(QRect(0, 0, 600, 560), service.get(), panelSettings.value_or(settings));
        // The local model's address is a field of the view, not part of the settings, so it has to
        // be set before a run starts.
        view->llmURL = peer.url("/llm/health");
        view->onComplete = [this] { ++completed; };
        view->onSkip = [this] { ++skipped; };
    }

    QString log() const { return view->logTextView->toPlainText(); }
    // Becomes true on failure as well as on success, since it only looks at whether a run is under
    // way; callers check setupComplete() or the status line afterwards.
    bool waitForEnd() { return waitUntil([this] { return !view->isSettingUp(); }); }
    // The panel has handled a poll's last answer and waits 2 s for the next one.
    bool waitForRetryTimer()
    {
        // The due time is counted from the present, so the same 2.0 holds after each advance. It
        // also tells the pause between polls from a request still in flight, whose time-out is due
        // in 3 s. The tolerance absorbs floating-point rounding.
        return waitUntil([this] { return clock.pendingTimers() == 1 && std::abs(clock.nextDue() - 2.0) < 1e-9; });
    }

    void expectStatus(const QString &text, const QString &icon, const QColor &tint)
    {
        EXPECT_EQ(view->statusLabel->text(), text);
        EXPECT_EQ(Symbols::symbolName(view->statusIcon), icon);
        EXPECT_EQ(Symbols::symbolTint(view->statusIcon), tint);
        EXPECT_EQ(view->statusIcon->accessibleDescription(), "Status");
    }
    void expectButton(const QString &title, bool enabled)
    {
        EXPECT_EQ(view->continueButton->text(), title);
        EXPECT_EQ(view->continueButton->isEnabled(), enabled);
        EXPECT_EQ(Layer::of(view->continueButton)->backgroundColor(),
            enabled ? DockerSetupView::accent : DockerSetupView::disabledGrey);
    }
    // `ready` false covers both "Waiting" and "Starting...", which share the grey text and the
    // empty circle; only `text` tells them apart.
    void expectRow(QLabel *icon, QLabel *label, const QString &text, bool ready)
    {
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(textColor(label), ready ? DockerSetupView::systemGreen : DockerSetupView::secondaryText);
        EXPECT_EQ(Symbols::symbolName(icon), ready ? "checkmark.circle.fill" : "circle");
    }

    // The clock and the fakes are declared before the service and the view, so they are destroyed
    // after them and outlast whatever still uses them.
    FakeScheduler clock;
    FakeDocker docker;
    FakeHttpPeer peer;
    DockerSettings settings;
    std::unique_ptr<DockerASRService> service;
    std::unique_ptr<DockerSetupView> view;
    // Counts calls of onComplete, as `skipped` does for onSkip, so a test can also prove that a
    // callback did not fire or fired twice.
    int completed = 0;
    int skipped = 0;
};

TEST_F(DockerSetupViewTest, StartsReadyWithItsControls)
{
    make();
    EXPECT_EQ(view->titleLabel->text(), "🐳 Setting Up Local AI");
    EXPECT_EQ(view->titleLabel->geometry(), QRect(30, 35, 540, 35));
    expectStatus("Ready to download AI services...", "arrow.down.circle", DockerSetupView::accent);
    expectButton("Start Setup", true);
    EXPECT_EQ(view->continueButton->geometry(), QRect(30, 496, 540, 44));
    EXPECT_FALSE(view->skipButton->isHidden());
    EXPECT_EQ(view->skipButton->text(), "Skip for now");
    EXPECT_TRUE(view->progressIndicator->isHidden());
    EXPECT_EQ(view->asrStatusLabel->text(), "ASR (Speech Recognition) - Waiting");
    EXPECT_EQ(view->llmStatusLabel->text(), "LLM (Language Model) - Waiting");
    EXPECT_EQ(view->agentStatusLabel->text(), "Agent (Intelligent Processing) - Waiting");
    EXPECT_EQ(view->agentStatusIcon->accessibleDescription(), "Pending");
    EXPECT_TRUE(view->logTextView->isReadOnly());

    view->skipClicked();
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(completed, 0);
}

// Speech and agent must answer before the run succeeds, while the local model only changes its own
// row: with 503 the setup still completes and that row stays at "Starting...".
TEST_F(DockerSetupViewTest, PullsRecreatesTheContainerAndWaitsForSpeechAndAgent)
{
    struct Case {
        const char *name;
        int llmStatus;
        QString llmRow;
    };
    const Case cases[] = {
        {"local model answers", 200, "LLM (Language Model) - Ready"},
        {"local model is optional", 503, "LLM (Language Model) - Starting..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the container running, which would send this one down the path
        // that downloads nothing.
        docker.setState("container", "stopped");
        serveWhenRunning("/llm/health", c.llmStatus);
        make();
        completed = 0;
        view->continueClicked();
        EXPECT_TRUE(view->isSettingUp());
        expectButton("Setting up...", false);
        EXPECT_TRUE(view->skipButton->isHidden());
        EXPECT_FALSE(view->progressIndicator->isHidden());
        ASSERT_TRUE(waitForEnd());

        EXPECT_TRUE(view->setupComplete());
        // The whole log is compared, so a missing, extra or reordered step fails here, including
        // docker's own pull output between the panel's lines.
        EXPECT_EQ(log(),
            kStartedLog + "✅ Docker installed\n✅ Docker daemon running\n"
                "🔍 Checking if AI services are already running...\nServices not yet running. Pulling image...\n"
                "\n📥 Pulling Docker image: radorazaru/unified-nollm:latest\n"
                "   This may take a few minutes on first run...\n\n"
                "latest: Pulling from radorazaru/unified-nollm\nStatus: Downloaded newer image\n"
                "\n✅ Image downloaded successfully\n\n🚀 Starting container...\n✅ Container started: 4f1c2a9b8e7d\n"
                "\n⏳ Waiting for services to initialize...\n   (This takes about 30-60 seconds on first run)\n\n"
                "\n✅ All services ready!\n");
        // The recorded calls pile up over both cases and also hold the earlier checks, so only the
        // last three are compared. This proves as well that no docker call follows `run`.
        const QList<QStringList> calls = docker.calls();
        const QList<QStringList> panelCalls = calls.mid(calls.size() - 3);
        ASSERT_EQ(panelCalls.size(), 3);
        EXPECT_EQ(panelCalls[0], (QStringList{"pull", kImage}));
        // The old container is removed first because docker refuses to run a second one under the
        // same name.
        EXPECT_EQ(panelCalls[1], (QStringList{"rm", "-f", "quovell-unified"}));
        EXPECT_EQ(panelCalls[2], (QStringList{"run", "-d", "--name", "quovell-unified", "-p", "127.0.0.1:8001:8001", "-p",
                                     "127.0.0.1:8082:8082", "-p", "127.0.0.1:8765:8765", "--restart", "unless-stopped", kImage}));
        expectStatus("Setup complete! AI services are running.", "checkmark.circle.fill", DockerSetupView::systemGreen);
        expectButton("Continue", true);
        EXPECT_TRUE(view->progressIndicator->isHidden());
        EXPECT_TRUE(view->skipButton->isHidden());
        expectRow(view->asrStatusIcon, view->asrStatusLabel, "ASR (Speech Recognition) - Ready", true);
        expectRow(view->agentStatusIcon, view->agentStatusLabel, "Agent (Intelligent Processing) - Ready", true);
        expectRow(view->llmStatusIcon, view->llmStatusLabel, c.llmRow, c.llmStatus == 200);
        EXPECT_EQ(view->agentStatusIcon->accessibleDescription(), "Ready");

        // Once setup is complete the button no longer starts a run; each click calls onComplete
        // again, hence 2 after two clicks.
        view->continueClicked();
        view->continueClicked();
        EXPECT_EQ(completed, 2);
        EXPECT_EQ(skipped, 0);
        // The panel is destroyed and its background work finished before the next case replaces
        // the service it points to.
        view.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
    }
}

TEST_F(DockerSetupViewTest, RunningServicesNeedNoDownload)
{
    docker.setState("container", "running");
    make();
    view->startSetup();
    view->startSetup(); // a run is under way: nothing more starts
    // The button's handler is called directly here, so being disabled does not stop it; the run
    // under way must. It neither starts a second run nor reports completion, as the single start
    // line and `completed` at 0 show below.
    view->continueClicked();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(log().count(kStartedLog), 1);
    EXPECT_TRUE(log().endsWith("✅ AI services already running — nothing to download!\n"));
    EXPECT_EQ(docker.callCount("pull"), 0);
    EXPECT_EQ(docker.callCount("run"), 0);
    expectStatus("AI services are already running.", "checkmark.circle.fill", DockerSetupView::systemGreen);
    expectButton("Continue", true);
    expectRow(view->asrStatusIcon, view->asrStatusLabel, "ASR (Speech Recognition) - Ready", true);
    expectRow(view->agentStatusIcon, view->agentStatusLabel, "Agent (Intelligent Processing) - Ready", true);
    // The local model server is not asked on this path.
    EXPECT_EQ(view->llmStatusLabel->text(), "LLM (Language Model) - Waiting");
    EXPECT_EQ(completed, 0);
    view->continueClicked();
    EXPECT_EQ(completed, 1);
}

TEST_F(DockerSetupViewTest, FailuresEndWithRetryAndRetryStartsOver)
{
    // `logParts` may stand anywhere in the log, while `logEnd` must be its very end, so nothing
    // may be written after the failure line.
    struct Case {
        const char *name;
        const char *subcommand;
        FakeDocker::Reply reply;
        QStringList logParts;
        QString logEnd;
        QString status;
    };
    const Case cases[] = {
        {"pull fails", "pull", FakeDocker::Reply().exit(1).stdOut("Pulling fs layer").stdErr("denied: requested access\n"),
            {"Pulling fs layer", "denied: requested access\n"}, "\n❌ Failed to download image\n", "Download failed"},
        {"run fails", "run", FakeDocker::Reply().exit(125).stdErr("port is already allocated"), {},
            "❌ Failed to start container: port is already allocated\n", "Failed to start services"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        docker.setState("container", "stopped");
        // Only the next call of this subcommand fails. In the second case `run` was already called
        // once by the first case's retry, so the failure is set on call 2 and this case's own
        // retry, call 3, succeeds.
        docker.script(c.subcommand, c.reply, docker.callCount(c.subcommand) + 1);
        make();
        view->continueClicked();
        ASSERT_TRUE(waitForEnd());
        EXPECT_FALSE(view->setupComplete());
        for (const QString &part : c.logParts)
            EXPECT_TRUE(log().contains(part)) << part.toStdString();
        EXPECT_TRUE(log().endsWith(c.logEnd)) << log().toStdString();
        expectStatus(c.status, "xmark.circle.fill", DockerSetupView::systemRed);
        expectButton("Retry", true);
        // The bar keeps running and the skip button stays hidden.
        EXPECT_FALSE(view->progressIndicator->isHidden());
        EXPECT_TRUE(view->skipButton->isHidden());

        // Retry begins again at the installation test; the scripted failure was a one-off.
        view->continueClicked();
        ASSERT_TRUE(waitForEnd());
        // Retry appends to the log instead of clearing it, so the start line of both runs is
        // found.
        EXPECT_EQ(log().count(kStartedLog), 2);
        EXPECT_EQ(log().count("✅ Docker installed\n"), 2);
        EXPECT_TRUE(view->setupComplete());
        expectButton("Continue", true);
        view.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
    }
}

// The service and the panel look for docker separately, so the service can find a working one
// while the panel's pull cannot even be launched. That must end like a failed download, with the
// launch error in the log.
TEST_F(DockerSetupViewTest, PullUsesThePanelsOwnDockerAndReportsOneThatCannotStart)
{
    DockerSettings panel = settings;
    panel.dockerPaths = {docker.dir() + "/elsewhere/docker"};
    make(panel);
    // The listed path does not exist, so the panel falls back to the bare command name.
    EXPECT_EQ(view->dockerPath(), "docker");
    view->startSetup();
    ASSERT_TRUE(waitForEnd());
    // The runtime service's docker answered the daemon test; the panel's own one is missing.
    EXPECT_EQ(docker.callCount("info"), 1);
    EXPECT_EQ(docker.callCount("pull"), 0);
    const QString text = log();
    const qsizetype error = text.lastIndexOf("Error: ");
    ASSERT_GE(error, 0) << text.toStdString();
    // "Error: " is 7 characters long, so a newline at exactly error + 7 would mean an empty
    // description. A missing newline gives -1 and fails too.
    EXPECT_GT(text.indexOf('\n', error), error + 7); // the launch error's description follows
    EXPECT_TRUE(text.endsWith("\n❌ Failed to download image\n"));
    expectStatus("Download failed", "xmark.circle.fill", DockerSetupView::systemRed);
}

TEST_F(DockerSetupViewTest, ServicesThatNeverAnswerFailAfterTheLastPoll)
{
    docker.setState("container", "stopped");
    // The runtime service's check meets 503, the first poll of the speech service gets no answer
    // at all (it runs into its 3 s time-out), every later request meets 503.
    FakeReply silent = FakeReply::text("", 200);
    silent.delay = -1;
    // This replaces the route from SetUp, so the speech service stays down even after the fake
    // container runs.
    peer.routeSequence("GET", "/", {FakeReply::text("down", 503), silent, FakeReply::text("down", 503)});
    serveWhenRunning("/health", 503);
    serveWhenRunning("/llm/health", 503);
    make();
    view->startSetup();

    // Two requests have reached "/" by now, the service's check and the first poll, and the one
    // pending timer is that poll's time-out. The agent has not been asked yet, because a poll goes
    // to it only after the speech request has ended.
    ASSERT_TRUE(waitUntil([this] { return peer.requestCount("/") == 2 && clock.pendingTimers() == 1; }));
    EXPECT_EQ(peer.requestCount("/health"), 0);
    clock.advance(3.0);
    // Polls 0 to 120 make 121 in all. Each turn waits until the poll has been handled, then
    // advances 2 s to set off the next; a failed speech answer doesn't stop a poll from asking the
    // other two services.
    for (int attempt = 0; attempt <= 120; ++attempt) {
        ASSERT_TRUE(waitForRetryTimer()) << "poll " << attempt;
        ASSERT_EQ(peer.requestCount("/llm/health"), attempt + 1);
        ASSERT_TRUE(view->isSettingUp());
        clock.advance(2.0);
    }
    // No waiting is needed here: the timer after poll 120 ends the run itself and sends no further
    // request, so the counts stay at 121.
    ASSERT_FALSE(view->isSettingUp());
    EXPECT_EQ(peer.requestCount("/llm/health"), 121);
    EXPECT_EQ(peer.requestCount("/health"), 121);

    const QString text = log();
    // One line is written every fifth poll, at polls 0, 5, 10 up to 120, which makes 25. The
    // seconds are the poll number times 2, so poll 5 shows 10s and poll 120 shows 240s; the 3 s
    // spent on the first time-out are not counted.
    EXPECT_EQ(text.count("⏳ Services starting... ("), 25);
    EXPECT_TRUE(text.contains("⏳ Services starting... (0s)\n⏳ Services starting... (10s)\n"));
    EXPECT_TRUE(text.contains("⏳ Services starting... (240s)\n❌ Services failed to start\n"));
    EXPECT_TRUE(text.endsWith("❌ Services failed to start\n"));
    expectStatus("Services failed to start", "xmark.circle.fill", DockerSetupView::systemRed);
    expectButton("Retry", true);
    EXPECT_FALSE(view->setupComplete());
    expectRow(view->asrStatusIcon, view->asrStatusLabel, "ASR (Speech Recognition) - Starting...", false);
    expectRow(view->agentStatusIcon, view->agentStatusLabel, "Agent (Intelligent Processing) - Starting...", false);
    EXPECT_EQ(view->asrStatusIcon->accessibleDescription(), "Waiting");
    EXPECT_EQ(completed, 0);
}

// A stopped daemon is started (Docker Desktop, as the user's service) and awaited by the one Docker
// wait: a look every 2 s for the first 2 minutes, then every 10 s for as long as it takes, never
// given up on; once the daemon answers, the image is pulled and the services come up.
TEST_F(DockerSetupViewTest, StoppedDaemonIsStartedAndAwaitedForAsLongAsItTakes)
{
    // 4 s falls within the quick looks of the first 2 minutes, 300 s within the slow ones after
    // them.
    for (const double answersAt : {4.0, 300.0}) {
        SCOPED_TRACE("the daemon answers at " + std::to_string(int(answersAt)) + " s");
        docker.setState("daemon", "down");
        docker.setState("container", "stopped");
        // The fake docker keeps its call records across both cases, so each case compares against
        // the counts it started with.
        const int launchesBefore = docker.callCount("systemctl");
        const int pullsBefore = docker.callCount("pull");
        make();
        view->startSetup();
        ASSERT_TRUE(waitUntil([this] { return log().contains("🔄 Starting Docker Desktop...\n"); }));
        EXPECT_TRUE(log().contains("⚠️ Docker daemon not running\n🔄 Starting Docker Desktop...\n"));
        expectStatus("Starting Docker Desktop...", "arrow.clockwise", DockerSetupView::accent);
        ASSERT_TRUE(docker.waitForCalls("systemctl", launchesBefore + 1));
        EXPECT_EQ(docker.callsOf("systemctl").last(), (QStringList{"systemctl", "--user", "start", "docker-desktop"}));

        ASSERT_TRUE(stepDockerWait(
            clock, answersAt, [this] { docker.setState("daemon", "up"); },
            [this] { return log().contains("✅ Docker daemon started\n"); }, [this] { return log(); }));
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(view->setupComplete());
        EXPECT_TRUE(log().contains("⏳ Waiting for Docker... (2s)\n⏳ Waiting for Docker... (4s)\n"));
        // After the wait the run goes straight to the pull, without first checking whether the
        // services already answer.
        EXPECT_TRUE(log().contains("✅ Docker daemon started\n\n📥 Pulling"));
        // The notice comes once, on passing the 2 minutes: none when the daemon answers at 4 s,
        // one at 300 s.
        EXPECT_EQ(log().count("⚠️ Docker did not answer for 2 minutes; still looking every 10 s.\n"),
            answersAt > DockerWait::firstMinutes ? 1 : 0);
        // Each look after the first says how long the wait has gone on, up to the one that found it.
        QList<int> waited;
        static const QRegularExpression line("⏳ Waiting for Docker\\.\\.\\. \\((\\d+)s\\)\n");
        for (auto it = line.globalMatch(log()); it.hasNext();)
            waited << it.next().captured(1).toInt();
        ASSERT_FALSE(waited.isEmpty());
        EXPECT_TRUE(std::is_sorted(waited.cbegin(), waited.cend()));
        // The look that finds the daemon comes at or after the moment it starts answering, and
        // less than one slow interval later. For 300 s the last number logged must be at least 300
        // and below 310.
        EXPECT_GE(waited.last(), answersAt);
        EXPECT_LT(waited.last(), answersAt + DockerWait::slowLookInterval);
        EXPECT_FALSE(log().contains("❌")) << log().toStdString();
        EXPECT_EQ(docker.callCount("pull"), pullsBefore + 1);
        // No look after the daemon answered.
        const int looks = docker.callCount("info");
        // A full slow interval is long enough to fire a leftover look of either pace, so an
        // unchanged count shows that the wait was really cancelled.
        clock.advance(DockerWait::slowLookInterval);
        drainMainQueue();
        EXPECT_EQ(docker.callCount("info"), looks);
        view.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
        docker.setState("daemon", "up");
    }
}

TEST_F(DockerSetupViewTest, MissingDockerIsInstalledByTheRuntimeService)
{
    docker.uninstall();
    // A machine Docker Desktop has no package for: the service ends in its manual-install alert.
    settings.machine = [] { return QStringLiteral("sparc64"); };
    make();
    view->startSetup();
    // waitForEnd() can't be used here, since the run stays open after the alert; the log text is
    // the sign that the service has got this far.
    ASSERT_TRUE(waitUntil([this] { return log().contains("not available for this machine"); }));
    EXPECT_TRUE(log().startsWith(kStartedLog + "❌ Docker not installed\n\n📥 Auto-installing Docker Desktop...\n"));
    EXPECT_TRUE(log().contains("❌ Docker Desktop is not available for this machine (sparc64)\n"));
    expectStatus("Installing Docker Desktop...", "arrow.down.circle", DockerSetupView::accent);
    // Neither running nor an error came: the panel keeps waiting and only the skip button acts.
    expectButton("Installing Docker...", false);
    EXPECT_TRUE(view->isSettingUp());
    EXPECT_FALSE(view->skipButton->isHidden());
    view->skipClicked();
    EXPECT_EQ(skipped, 1);

    // Later reports of the runtime service reach the panel through its status callback.
    const auto report = service->statusCallback();
    ASSERT_TRUE(report);
    report(DockerASRStatus::containerStarting);
    expectStatus("Starting AI services...", "play.circle", DockerSetupView::accent);
    // An error report ends the run and offers Retry, unlike containerStarting, which changes the
    // status line.
    report(DockerASRStatus::makeError("Failed to start ASR service"));
    EXPECT_TRUE(log().endsWith("❌ Failed to start ASR service\n"));
    expectStatus("Error: Failed to start ASR service", "xmark.circle.fill", DockerSetupView::systemRed);
    expectButton("Retry", true);
    EXPECT_FALSE(view->isSettingUp());
    // An earlier error is not final: a later running report still completes the setup and turns
    // Retry into Continue.
    report(DockerASRStatus::running);
    EXPECT_TRUE(log().endsWith("\n✅ Docker installed and AI services running!\n"));
    expectStatus("Setup complete!", "checkmark.circle.fill", DockerSetupView::systemGreen);
    expectButton("Continue", true);
    EXPECT_TRUE(view->setupComplete());
}
