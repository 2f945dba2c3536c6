#include "SetupTestFixture.h"

#include "design/ElidingLabel.h"
#include "design/Symbols.h"
#include "runtime/DockerWait.h"
#include "runtime/SetupTheme.h"
#include "support/DockerWaitSteps.h"
#include "support/FakeDockerDownloadSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>

namespace {

const QString kPackagePath = "/linux/main/amd64/docker-desktop-amd64.deb";
const QString kWaitLine = "⏳ Waiting for Docker Desktop to start... (%1s)";

// What the Docker card shows.
struct Card {
    QString text;
    QString icon;
    QColor color;
    bool barShown = false;
    bool barRunning = false;
    bool hasButton = false;
    bool buttonShown = false;
    bool buttonEnabled = false;
    QString buttonTitle;
};

} // namespace

// The Docker card of the setup window, walked through its paths against the fake docker command
// line, fake installer and service launcher, and fake health and download peers, in virtual time.
class SetupDockerFlowTest : public SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        settings.speechHealthURL = peer.url("/");
        settings.agentHealthURL = peer.url("/health");
        setHealthy(false);
        settings.installerProgram = docker.addTool("pkexec");
        // The fake installer keeps the package it was given and puts the docker command line in place.
        docker.script("pkexec", FakeDocker::Reply().runs("echo \"${@: -1}\" > \"$dir/package\"; "
                                                         "cp \"${@: -1}\" \"$dir/package-copy\"; "
                                                         "mv \"$dir/docker.absent\" \"$dir/docker\""));
        // Nothing of the package is left installed unless a test says otherwise.
        settings.packageQueryProgram = docker.addTool("dpkg-query");
        docker.script("dpkg-query", FakeDocker::Reply().exit(1).stdErr("dpkg-query: no packages found matching docker-desktop\n"));
        package = QByteArray(3 * 1048576 + 17, 'd');
    }

    void setHealthy(bool up)
    {
        // Newest routes win.
        peer.route("GET", "/", up ? FakeReply::text("ok") : FakeReply::text("starting", 503));
        peer.route("GET", "/health", up ? FakeReply::json({{"status", "ok"}}) : FakeReply::text("starting", 503));
    }

    void servePackage() { peer.route("GET", kPackagePath, FakeReply::text(package, 200, "application/octet-stream")); }
    // The installer download is answered only once releasePackageDownload() is called (or after 20 s).
    void holdPackageDownload()
    {
        const std::shared_future<void> released = m_packageRelease.get_future().share();
        peer.route("GET", kPackagePath, [this, released](const CapturedRequest &) {
            released.wait_for(std::chrono::seconds(20));
            return FakeReply::text(package, 200, "application/octet-stream");
        });
    }
    void releasePackageDownload()
    {
        if (!m_packageReleased.exchange(true))
            m_packageRelease.set_value();
    }
    void TearDown() override
    {
        releasePackageDownload(); // a test that failed early must not leave the peer waiting
        SetupFixture::TearDown();
    }

    void start()
    {
        make();
        controller->show();
        // The page's 1 s refresh is not under test here: without it the clock's next timer is the flow's own.
        controller->refreshTimer->invalidate();
    }

    Card card() const
    {
        Card c;
        const QLabel *label = controller->dockerStatusLabel;
        c.text = label->text();
        c.color = textColor(label);
        c.icon = Symbols::symbolName(controller->dockerStatusIcon);
        const QProgressBar *bar = controller->dockerProgressBar;
        c.barShown = !bar->isHidden();
        c.barRunning = bar->maximum() == 0;
        if (const QPushButton *b = controller->dockerInstallButton) {
            c.hasButton = true;
            c.buttonShown = !b->isHidden();
            c.buttonEnabled = b->isEnabled();
            c.buttonTitle = b->text();
        }
        return c;
    }

    void expectStatus(const QString &text, const QString &icon, const QColor &color)
    {
        const Card c = card();
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.icon, icon) << text.toStdString();
        EXPECT_EQ(c.color, color) << text.toStdString();
        EXPECT_EQ(Symbols::symbolTint(controller->dockerStatusIcon), color) << text.toStdString();
    }

    QStringList log() const { return controller->dockerLogView->toPlainText().split('\n', Qt::SkipEmptyParts); }

    bool waitForText(const QString &text, int timeoutMs = 20000)
    {
        const bool ok = waitUntil([&] { return controller->dockerStatusLabel->text() == text; }, timeoutMs);
        if (!ok)
            ADD_FAILURE() << "card shows \"" << controller->dockerStatusLabel->text().toStdString() << "\", not \""
                          << text.toStdString() << "\"; log:\n"
                          << log().join('\n').toStdString();
        return ok;
    }

    bool waitForLog(const QString &line)
    {
        const bool ok = waitUntil([&] { return log().contains(line); });
        if (!ok)
            ADD_FAILURE() << "no log line \"" << line.toStdString() << "\"; log:\n" << log().join('\n').toStdString();
        return ok;
    }

    // The flow's (or the service's) 2 s wait is armed: commands' and health checks' own time-outs are further away.
    bool waitForRetry()
    {
        const bool ok = waitUntil([&] {
            const double due = clock.nextDue();
            return due >= 0 && due <= 2.0 + 1e-9;
        });
        if (!ok)
            ADD_FAILURE() << "next timer in " << clock.nextDue() << " s of " << clock.pendingTimers() << "; log:\n"
                          << log().join('\n').toStdString();
        return ok;
    }

    // Runs the service's health wait until it sees the services answer.
    bool becomeHealthy()
    {
        if (!waitForRetry())
            return false;
        setHealthy(true);
        clock.advance(2.0);
        return waitForText("AI services running");
    }

    QByteArray package;
    // Last, so a held download is let go before the peer and the rest are torn down.
    std::promise<void> m_packageRelease;
    std::atomic<bool> m_packageReleased{false};
};

TEST_F(SetupDockerFlowTest, HealthyServicesEndTheFlowAtOnce)
{
    setHealthy(true);
    start();
    ASSERT_TRUE(waitForText("AI services running"));
    expectStatus("AI services running", "checkmark.circle.fill", SetupTheme::granted);
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_FALSE(card().barShown);
    EXPECT_FALSE(card().hasButton);
    // Nothing was logged: no empty log box under the status.
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(controller->dockerLogView->isHidden());
    expectLaidOut();
    drainMainQueue();
    EXPECT_TRUE(docker.calls().isEmpty());
    EXPECT_FALSE(service->statusCallback());
    EXPECT_EQ(peer.requestCount("/health"), 1);
}

// The card is as tall as what it shows: no empty room under "AI services running"; when its log
// appears it grows to hold it and the sections below move down with it.
TEST_F(SetupDockerFlowTest, TheCardIsAsTallAsWhatItShows)
{
    setHealthy(true);
    start();
    ASSERT_TRUE(waitForText("AI services running"));
    QWidget *cardView = controller->dockerStatusLabel->parentWidget();
    QWidget *page = cardView->parentWidget();
    QLabel *nextHeader = nullptr;
    for (QLabel *l : page->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (l->text().startsWith("AI INTELLIGENCE"))
            nextHeader = l;
    ASSERT_TRUE(nextHeader);
    const auto pageEnd = [page] {
        int lowest = 0;
        for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            lowest = std::max(lowest, w->geometry().bottom() + 1);
        return page->height() - lowest;
    };
    const int statusBottom = std::max(controller->dockerStatusIcon->geometry().bottom(),
                                      controller->dockerStatusLabel->geometry().bottom()) + 1;
    EXPECT_LE(cardView->height() - statusBottom, 10) << "empty room under the status";
    EXPECT_EQ(nextHeader->y() - (cardView->y() + cardView->height()), 26);
    EXPECT_EQ(pageEnd(), 40);
    expectLaidOut();

    controller->appendDockerLog("✅ Container started");
    const QRect logFrame = controller->dockerLogView->geometry();
    EXPECT_GE(cardView->height(), logFrame.bottom() + 1);
    EXPECT_LE(cardView->height() - (logFrame.bottom() + 1), 10);
    EXPECT_EQ(nextHeader->y() - (cardView->y() + cardView->height()), 26);
    EXPECT_EQ(pageEnd(), 40);
    expectLaidOut();
}

TEST_F(SetupDockerFlowTest, RunningDaemonAndStoppedContainerAreStartedAndWatched)
{
    start();
    ASSERT_TRUE(waitForText("Starting AI services..."));
    EXPECT_TRUE(log().contains("📥 Pulling image: radorazaru/unified-nollm:latest")) << log().join('\n').toStdString();
    ASSERT_TRUE(docker.waitForCalls("start", 1));
    ASSERT_TRUE(becomeHealthy());
    expectStatus("AI services running", "checkmark.circle.fill", SetupTheme::granted);
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_FALSE(card().barShown);
    EXPECT_EQ(log().last(), "✅ All services ready");
    EXPECT_FALSE(controller->dockerLogView->isHidden());
    // The service's own lines reach the card's log through the one output slot.
    EXPECT_TRUE(log().contains("✓ Container started")) << log().join('\n').toStdString();
    QStringList subcommands;
    for (const QStringList &call : docker.calls())
        subcommands << call.first();
    EXPECT_EQ(subcommands, (QStringList{"info", "info", "ps", "start"}));
    EXPECT_EQ(docker.state("container"), "running");
}

TEST_F(SetupDockerFlowTest, MissingContainerIsCreatedFromTheImage)
{
    docker.setState("container", "missing");
    start();
    ASSERT_TRUE(docker.waitForCalls("run", 1));
    ASSERT_TRUE(becomeHealthy());
    QStringList subcommands;
    for (const QStringList &call : docker.calls())
        subcommands << call.first();
    EXPECT_EQ(subcommands, (QStringList{"info", "info", "ps", "start", "rm", "run"}));
    const QStringList run = docker.callsOf("run").first();
    EXPECT_EQ(run.last(), "radorazaru/unified-nollm:latest");
    EXPECT_TRUE(log().contains("Creating container: quovell-unified")) << log().join('\n').toStdString();
    EXPECT_EQ(log().last(), "✅ All services ready");
}

TEST_F(SetupDockerFlowTest, EveryServiceStatusIsMirroredInTheCard)
{
    docker.setState("container", "running");
    start();
    ASSERT_TRUE(waitForText("AI services running"));
    const auto report = service->statusCallback();
    ASSERT_TRUE(report);
    struct Case {
        DockerASRStatus status;
        QString text;
        QString icon;
        QColor color;
        QString logLine;
    };
    const Case cases[] = {
        {DockerASRStatus::imagePulling, "Downloading AI models (~1.5 GB)...", "arrow.down.circle", SetupTheme::textSecondary, {}},
        {DockerASRStatus::containerStarting, "Starting AI services...", "play.circle", SetupTheme::textSecondary, {}},
        {DockerASRStatus::makeError("Failed to start ASR service"), "Error: Failed to start ASR service", "xmark.circle.fill",
            SetupTheme::errorRed, "❌ Failed to start ASR service"},
        // The card turns green again after an error.
        {DockerASRStatus::running, "AI services running", "checkmark.circle.fill", SetupTheme::granted, "✅ All services ready"},
        // These change nothing.
        {DockerASRStatus::stopped, "AI services running", "checkmark.circle.fill", SetupTheme::granted, {}},
        {DockerASRStatus::dockerStopped, "AI services running", "checkmark.circle.fill", SetupTheme::granted, {}},
        {DockerASRStatus::notInstalled, "AI services running", "checkmark.circle.fill", SetupTheme::granted, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const qsizetype before = log().size();
        report(c.status);
        expectStatus(c.text, c.icon, c.color);
        EXPECT_EQ(log().size(), before + (c.logLine.isEmpty() ? 0 : 1));
        if (!c.logLine.isEmpty()) {
            EXPECT_EQ(log().last(), c.logLine);
        }
    }
    EXPECT_TRUE(controller->isDockerHealthy);
}

TEST_F(SetupDockerFlowTest, ServiceFailureShowsItsMessage)
{
    docker.setState("container", "missing");
    docker.script("run", FakeDocker::Reply().exit(125).stdErr("docker: port is already allocated.\n"));
    start();
    ASSERT_TRUE(waitForText("Error: Failed to start ASR service"));
    expectStatus("Error: Failed to start ASR service", "xmark.circle.fill", SetupTheme::errorRed);
    EXPECT_EQ(log().last(), "❌ Failed to start ASR service");
    EXPECT_FALSE(controller->isDockerHealthy);
    // The failure leaves the bar running.
    EXPECT_TRUE(card().barShown);
    EXPECT_TRUE(card().barRunning);
}

TEST_F(SetupDockerFlowTest, StoppedDaemonIsLaunchedAndAwaited)
{
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is installed, stopped
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    start();
    ASSERT_TRUE(waitForText("Starting Docker Desktop..."));
    expectStatus("Starting Docker Desktop...", "arrow.clockwise", SetupTheme::pending);
    EXPECT_TRUE(log().contains("⚠️ Docker daemon not running. Launching Docker Desktop..."));
    ASSERT_TRUE(docker.waitForCalls("systemctl", 1));
    EXPECT_EQ(docker.callsOf("systemctl").first(), (QStringList{"systemctl", "--user", "start", "docker-desktop"}));
    // The first test follows the launch at once, then one every 2 s.
    ASSERT_TRUE(docker.waitForCalls("info", 2));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(waitForRetry());
        EXPECT_EQ(docker.callCount("info"), attempt + 1);
        clock.advance(2.0);
        ASSERT_TRUE(docker.waitForCalls("info", attempt + 2));
    }
    // The last test has failed too before the daemon comes up.
    ASSERT_TRUE(waitForRetry());
    docker.setState("daemon", "up");
    clock.advance(2.0);
    ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_FALSE(card().hasButton);
}

TEST_F(SetupDockerFlowTest, TheCardSaysWhichRuntimeIsStoppedAndWhatToDo)
{
    const QString noDaemon = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n";
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at "
                            "unix:///var/run/docker.sock: Get \"http://%2Fvar%2Frun%2Fdocker.sock/v1.24/info\": dial unix "
                            "/var/run/docker.sock: connect: permission denied\n";
    const QString desktopSocket = "Cannot connect to the Docker daemon at unix:///home/u/.docker/desktop/docker.sock.\n";
    struct Case {
        const char *name;
        QString error;
        bool desktop, engine, agent;
        QString text;
        QString logLine;
        QString button; // empty: none
    };
    const QString engineLine = "⚠️ Docker Engine is installed but not running. Start it with: sudo systemctl start docker";
    const QString groupLine = "⚠️ Permission denied on the Docker socket (docker.sock). Join the docker group, then log "
                              "out and back in: sudo usermod -aG docker $USER";
    const QString desktopLine = "⚠️ Docker daemon not running. Launching Docker Desktop...";
    const QString clientOnlyLine = "⚠️ The docker command is installed, but neither Docker Engine nor Docker Desktop is "
                                   "installed, so nothing runs its containers.";
    const Case cases[] = {
        {"engine, agent", noDaemon, false, true, true, "Docker Engine is not running", engineLine, "Start Docker"},
        {"engine, no agent", noDaemon, false, true, false, "Docker Engine is not running", engineLine, "Check Again"},
        {"refused", refused, false, true, true, "No permission to use Docker", groupLine, "Check Again"},
        {"refused, desktop", refused, true, false, false, "No permission to use Docker", groupLine, "Check Again"},
        {"desktop", noDaemon, true, false, false, "Starting Docker Desktop...", desktopLine, ""},
        {"desktop's socket, both", desktopSocket, true, true, true, "Starting Docker Desktop...", desktopLine, ""},
        {"engine's socket, both", noDaemon, true, true, false, "Docker Engine is not running", engineLine, "Check Again"},
        // Only the docker client: nothing to start, and no distribution known here to install Docker Engine from.
        {"neither", noDaemon, false, false, false, "No Docker Engine or Docker Desktop", clientOnlyLine, "Install Docker Desktop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        docker.script("info", FakeDocker::Reply().exit(1).stdErr(c.error));
        QDir(docker.dir() + "/docker-desktop").removeRecursively();
        QFile::remove(docker.dir() + "/docker.service");
        QDir(docker.dir() + "/proc").removeRecursively();
        if (c.desktop)
            QDir().mkpath(docker.dir() + "/docker-desktop");
        if (c.engine)
            QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
        docker.addProcess(c.agent ? "polkit-gnome-au" : "bash", 4242);
        // The system's polkit daemon is no agent.
        docker.addProcess("polkitd", 4243, true);
        start();
        ASSERT_TRUE(waitForText(c.text));
        EXPECT_TRUE(log().contains(c.logLine)) << log().join('\n').toStdString();
        const Card shown = card();
        EXPECT_EQ(shown.hasButton && shown.buttonShown, !c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(shown.buttonTitle, c.button);
            EXPECT_FALSE(shown.barShown);
        }
        expectLaidOut();
        controller.reset();
        drainMainQueue();
    }
}

// A daemon left to the user (an engine to start, a group to join) is looked for every 2 s: the card
// goes on by itself once docker answers, its button still there to look at once meanwhile.
TEST_F(SetupDockerFlowTest, ADaemonLeftToTheUserIsLookedForAgainAndTheCardGoesOnByItself)
{
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at "
                            "unix:///var/run/docker.sock: connect: permission denied\n";
    const struct {
        const char *name;
        bool agent, refusedSocket;
        QString text, button;
    } cases[] = {
        {"engine, no agent", false, false, "Docker Engine is not running", "Check Again"},
        {"engine, agent", true, false, "Docker Engine is not running", "Start Docker"},
        {"refused", true, true, "No permission to use Docker", "Check Again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setHealthy(false);
        docker.setState("container", "running");
        QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
        QDir(docker.dir() + "/proc").removeRecursively();
        docker.addProcess(c.agent ? "polkit-gnome-au" : "bash", 4242);
        // The card's look and two more fail; the fourth finds docker.
        const int before = docker.callCount("info");
        if (c.refusedSocket) {
            docker.setState("daemon", "up");
            for (int n = 1; n <= 3; ++n)
                docker.script("info", FakeDocker::Reply().exit(1).stdErr(refused), before + n);
        } else {
            docker.daemonUpAtCheck(before + 4);
        }
        start();
        ASSERT_TRUE(waitForText(c.text));
        EXPECT_EQ(card().buttonTitle, c.button);
        EXPECT_TRUE(card().buttonShown);
        setHealthy(true);
        for (int look = 2; look <= 4; ++look) {
            ASSERT_TRUE(waitForRetry()) << look;
            clock.advance(2.0);
            ASSERT_TRUE(docker.waitForCalls("info", before + look)) << look;
        }
        ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
        ASSERT_TRUE(waitForText("AI services running"));
        EXPECT_TRUE(controller->isDockerHealthy);
        EXPECT_FALSE(card().hasButton && card().buttonShown);
        EXPECT_EQ(docker.callCount("pkexec"), 0) << "nothing is started for the user";
        // No look after the flow went on.
        clock.advance(10);
        drainMainQueue();
        EXPECT_EQ(docker.callCount("info"), before + 4);
        controller.reset();
        drainMainQueue();
    }
}

// Past its first 2 minutes a daemon left to the user is still looked for, every 10 s, and the card
// goes on by itself once it answers.
TEST_F(SetupDockerFlowTest, ADaemonLeftToTheUserPastTwoMinutesIsStillLookedForEveryTenSeconds)
{
    setHealthy(false);
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
    docker.addProcess("bash", 4242); // no password agent
    start();
    ASSERT_TRUE(waitForText("Docker Engine is not running"));
    setHealthy(true);
    const QString slowed = "⚠️ Docker did not answer for 2 minutes; still looking every 10 s.";
    for (int turn = 0; turn < 70 && !log().contains(slowed); ++turn) {
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            const double due = clock.nextDue();
            return log().contains(slowed) || (due >= 0 && due <= 2.0 + 1e-9);
        })) << turn;
        if (!log().contains(slowed))
            clock.advance(2.0);
    }
    ASSERT_TRUE(waitForLog(slowed));
    const int looks = docker.callCount("info");
    clock.advance(8.0);
    drainMainQueue();
    EXPECT_EQ(docker.callCount("info"), looks) << "10 s apart now";
    clock.advance(2.0);
    ASSERT_TRUE(docker.waitForCalls("info", looks + 1)) << "still looking";
    // Once that look has its answer, the next is set for 10 s on (other timers may be due sooner).
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        const QList<double> due = clock.oneShotsDue();
        return std::any_of(due.begin(), due.end(), [](double d) { return std::abs(d - 10.0) < 1e-6; });
    }));
    docker.setState("daemon", "up");
    clock.advance(10.0);
    ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_EQ(log().filter("did not answer").size(), 1) << "told once";
}

TEST_F(SetupDockerFlowTest, WithoutARuntimeTheCardOffersDockerEngineFromTheDistributionBesideDockerDesktop)
{
    docker.setOsRelease("PRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nID=ubuntu\nID_LIKE=debian\n");
    docker.addProcess("polkitd", 30, true);
    const QString engineLine = "💡 Docker Engine comes with Ubuntu 24.04.1 LTS's packages: sudo apt-get install -y docker.io";
    struct Case {
        const char *name;
        bool client;
        bool agent;
        int answer; // of the choice
        QString text;
        QString firstLine;
        QStringList buttons;
    };
    const QString clientOnlyLine = "⚠️ The docker command is installed, but neither Docker Engine nor Docker Desktop is "
                                   "installed, so nothing runs its containers.";
    const Case cases[] = {
        {"client only, agent", true, true, 0, "No Docker Engine or Docker Desktop", clientOnlyLine,
            {"Install Docker Engine", "Install Docker Desktop", "Cancel"}},
        {"nothing, agent", false, true, 0, "Docker not installed", "❌ Docker not installed.",
            {"Install Docker Engine", "Install Docker Desktop", "Cancel"}},
        {"client only, no agent, cancel", true, false, 2, "No Docker Engine or Docker Desktop", clientOnlyLine,
            {"Check Again", "Install Docker Desktop", "Cancel"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.client)
            docker.install();
        else
            docker.uninstall();
        QFile::remove(docker.dir() + "/docker.service");
        QFile::remove(docker.dir() + "/proc/31/comm");
        if (c.agent)
            docker.addProcess("polkit-kde-auth", 31);
        docker.setState("daemon", "down");
        docker.setState("container", "running");
        // The package manager brings the Engine's service, its client and a running daemon.
        docker.script("pkexec", FakeDocker::Reply().runs("touch \"$dir/docker.service\"; "
                                                         "[ -e \"$dir/docker.absent\" ] && mv \"$dir/docker.absent\" \"$dir/docker\"; "
                                                         "sed -i 's/^daemon=down$/daemon=up/' \"$dir/state\""));
        alerts.shown.clear();
        alerts.answers = {c.answer};
        const int pkexecBefore = docker.callCount("pkexec");
        start();
        ASSERT_TRUE(waitForText(c.text));
        expectStatus(c.text, "exclamationmark.triangle.fill", SetupTheme::pending);
        EXPECT_EQ(log(), (QStringList{c.firstLine, engineLine,
                             "💡 Or Docker Desktop, a download from Docker that needs hardware virtualisation."}));
        Card shown = card();
        EXPECT_TRUE(shown.buttonShown && shown.buttonEnabled);
        EXPECT_EQ(shown.buttonTitle, "Install Docker…");
        EXPECT_FALSE(shown.barShown);
        EXPECT_EQ(docker.callCount("systemctl"), 0) << "no Docker Desktop is launched";
        EXPECT_EQ(peer.requestCount(kPackagePath), 0) << "nothing is downloaded before the user chooses";
        expectLaidOut();

        controller->dockerInstallButton->click();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].buttons, c.buttons);
        EXPECT_TRUE(alerts.shown[0].text.contains("sudo apt-get install -y docker.io")) << alerts.shown[0].text.toStdString();
        if (c.agent) {
            ASSERT_TRUE(docker.waitForCalls("pkexec", pkexecBefore + 1));
            EXPECT_EQ(docker.callsOf("pkexec").last(), (QStringList{"pkexec", "/usr/bin/apt-get", "install", "-y", "docker.io"}));
            EXPECT_TRUE(log().contains("🔐 Installing Docker Engine: pkexec apt-get install -y docker.io"));
            ASSERT_TRUE(waitForLog("✅ Docker Engine installed"));
            ASSERT_TRUE(waitForText("AI services running"));
            EXPECT_TRUE(controller->isDockerHealthy);
        } else {
            drainMainQueue();
            EXPECT_EQ(docker.callCount("pkexec"), pkexecBefore);
            EXPECT_EQ(card().text, c.text);
            EXPECT_TRUE(card().buttonShown);
        }
        EXPECT_EQ(peer.requestCount(kPackagePath), 0);
        controller.reset();
        drainMainQueue();
        setHealthy(false);
    }
}

// Docker installed by hand while the card offers its installation (Debian's docker.io from a
// terminal, say) is found without a click and the card goes on: a missing docker command is looked
// for without running anything; a lone client's daemon is asked at every look, beside its Docker
// Engine or Docker Desktop files. Past the first 2 minutes: EveryWaitOfTheCard… below.
TEST_F(SetupDockerFlowTest, DockerInstalledByHandIsFoundWithoutAClickAndTheCardGoesOn)
{
    docker.setOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    struct Case {
        const char *name;
        bool client;         // the docker client is there from the start
        int idleLooks;       // 2 s looks that find nothing before the installation
        bool daemonOnly;     // the daemon comes up, no Engine files appear
        QString text, foundLine;
    };
    const Case cases[] = {
        {"nothing, docker.io installed", false, 3, false, "Docker not installed", "✅ Docker is installed now"},
        {"client only, its daemon comes up", true, 2, true, "No Docker Engine or Docker Desktop", "✅ Docker daemon started"},
        {"client only, Docker Engine installed", true, 4, false, "No Docker Engine or Docker Desktop",
            "✅ Docker is installed now"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.client)
            docker.install();
        else
            docker.uninstall();
        QFile::remove(docker.dir() + "/docker.service");
        docker.setState("daemon", "down");
        docker.setState("container", "running");
        start();
        ASSERT_TRUE(waitForText(c.text));
        EXPECT_EQ(card().buttonTitle, "Install Docker…");
        const int infoAtOffer = docker.callCount("info");
        for (int look = 1; look <= c.idleLooks; ++look) {
            ASSERT_TRUE(waitForRetry()) << look;
            clock.advance(2.0);
            drainMainQueue();
        }
        ASSERT_TRUE(waitForRetry()) << "the card still looks";
        EXPECT_EQ(card().text, c.text);
        if (!c.client) {
            EXPECT_EQ(docker.callCount("info"), infoAtOffer) << "no docker command without docker";
        } else {
            // One daemon question a look.
            EXPECT_EQ(docker.callCount("info") - infoAtOffer, c.idleLooks);
        }

        // The user installs Docker in a terminal: the package brings the client, Docker Engine's
        // service and a running daemon (or, for the lone client, only the daemon answers).
        docker.install();
        if (!c.daemonOnly)
            QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
        docker.setState("daemon", "up");
        const int infoBefore = docker.callCount("info");
        clock.advance(2.0);
        ASSERT_TRUE(waitForLog(c.foundLine));
        ASSERT_TRUE(waitForText("AI services running"));
        EXPECT_TRUE(controller->isDockerHealthy);
        EXPECT_FALSE(card().buttonShown);
        EXPECT_GT(docker.callCount("info"), infoBefore);
        // No look after the card went on.
        const int infoAfter = docker.callCount("info");
        clock.advance(10);
        drainMainQueue();
        EXPECT_EQ(docker.callCount("info"), infoAfter);
        EXPECT_EQ(docker.callCount("pkexec"), 0) << "nothing was installed for the user";
        controller.reset();
        drainMainQueue();
    }
}

// The lines that say how to install Docker are in view in the card's log, which is as tall as
// its lines up to a bound, the card as tall as the log.
TEST_F(SetupDockerFlowTest, TheInstallCommandIsInViewInTheCardsLog)
{
    docker.setOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    for (const bool client : {false, true}) {
        SCOPED_TRACE(client ? "client only" : "nothing");
        if (client)
            docker.install();
        else
            docker.uninstall();
        docker.setState("daemon", "down");
        start();
        ASSERT_TRUE(waitForText(client ? "No Docker Engine or Docker Desktop" : "Docker not installed"));
        drainMainQueue();
        QPlainTextEdit *logView = controller->dockerLogView;
        const QRect view = logView->viewport()->rect();
        // Every line, the one with the command included, from its start to its end.
        ASSERT_TRUE(log().filter("sudo apt-get install -y docker.io").size() == 1) << log().join('\n').toStdString();
        for (const QString &text : log()) {
            QTextCursor cursor = logView->document()->find(text);
            ASSERT_FALSE(cursor.isNull()) << text.toStdString();
            const QRect end = logView->cursorRect(cursor);
            cursor.setPosition(cursor.selectionStart());
            const QRect begin = logView->cursorRect(cursor);
            EXPECT_TRUE(view.contains(begin) && view.contains(end))
                << text.toStdString() << ": from " << begin.y() << " to " << end.bottom() << " in a view of " << view.height();
        }
        QWidget *cardView = logView->parentWidget();
        EXPECT_GE(cardView->height(), logView->geometry().bottom() + 1);
        EXPECT_LE(cardView->height() - (logView->geometry().bottom() + 1), 10);
        expectLaidOut();

        // A long log stops growing and shows its last lines.
        const int lineHeight = logView->fontMetrics().lineSpacing();
        for (int i = 1; i <= 30; ++i)
            controller->appendDockerLog(QString("line %1").arg(i));
        EXPECT_LE(logView->height(), 8 * lineHeight + 20);
        QTextCursor last = logView->document()->find("line 30");
        ASSERT_FALSE(last.isNull());
        // The viewport as it is now: the log grew with its lines.
        EXPECT_TRUE(logView->viewport()->rect().contains(logView->cursorRect(last)))
            << "line 30 at " << logView->cursorRect(last).y() << " in a view of " << logView->viewport()->height();
        EXPECT_GE(cardView->height(), logView->geometry().bottom() + 1);
        expectLaidOut();
        controller.reset();
        drainMainQueue();
    }
}

// A launch of Docker Desktop that fails is told, with why and what to do, and a way to launch it
// again; the daemon is still looked for and the card goes on once it answers.
TEST_F(SetupDockerFlowTest, AFailedLaunchOfDockerDesktopIsToldAndItsDaemonStillAwaited)
{
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is installed, stopped
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    docker.script("systemctl",
        FakeDocker::Reply().exit(5).stdErr("Failed to start docker-desktop.service: Unit docker-desktop.service not found.\n"));
    const QString told = "❌ Docker Desktop could not be started: Failed to start docker-desktop.service: Unit "
                         "docker-desktop.service not found. Start Docker Desktop from the applications menu (why it "
                         "failed: systemctl --user status docker-desktop); Quovell goes on by itself once it answers.";
    start();
    ASSERT_TRUE(waitForText("Docker Desktop could not be started"));
    expectStatus("Docker Desktop could not be started", "xmark.circle.fill", SetupTheme::errorRed);
    EXPECT_EQ(log().last(), told);
    Card c = card();
    EXPECT_TRUE(c.buttonShown && c.buttonEnabled);
    EXPECT_EQ(c.buttonTitle, "Try Again");
    EXPECT_FALSE(c.barShown);
    expectLaidOut();

    // The daemon is still looked for. The button launches it again, which fails again.
    ASSERT_TRUE(waitForRetry());
    controller->dockerInstallButton->click();
    ASSERT_TRUE(docker.waitForCalls("systemctl", 2));
    ASSERT_TRUE(waitUntil([&] { return log().filter("❌ Docker Desktop could not be started").size() == 2; }));
    ASSERT_TRUE(waitForText("Docker Desktop could not be started"));
    // The card's look and its wait's first, twice; then only the new wait's next look is armed:
    // the new look ended the first wait.
    ASSERT_TRUE(docker.waitForCalls("info", 4));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; })) << clock.pendingTimers();
    ASSERT_TRUE(waitForRetry());

    // The user starts it from the menu: a later look finds the daemon, and only the newest wait
    // goes on with it.
    docker.setState("daemon", "up");
    clock.advance(2.0);
    ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
    ASSERT_TRUE(waitForText("AI services running"));
    clock.advance(10);
    drainMainQueue();
    EXPECT_EQ(log().filter("✅ Docker daemon started").size(), 1) << log().join('\n').toStdString();
    EXPECT_EQ(log().filter("📥 Pulling image").size(), 1);
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_FALSE(card().buttonShown);
    EXPECT_EQ(docker.callCount("systemctl"), 2);
}

TEST_F(SetupDockerFlowTest, DockerEngineIsStartedThroughPkexecAndAwaited)
{
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
    docker.addProcess("gnome-shell", 77);
    // The password prompt is answered and the service comes up.
    docker.script("pkexec", FakeDocker::Reply().runs("sed -i 's/^daemon=down$/daemon=up/' \"$dir/state\""));
    start();
    ASSERT_TRUE(waitForText("Docker Engine is not running"));
    ASSERT_EQ(card().buttonTitle, "Start Docker");
    QPushButton *button = controller->dockerInstallButton;
    button->click();
    ASSERT_TRUE(docker.waitForCalls("pkexec", 1));
    EXPECT_EQ(docker.callsOf("pkexec").first(), (QStringList{"pkexec", "/usr/bin/systemctl", "start", "docker"}));
    EXPECT_TRUE(log().contains("🔐 Starting Docker Engine: pkexec systemctl start docker"));
    ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_EQ(docker.callCount("systemctl"), 0) << "Docker Desktop's user service is not started";
}

// Looked at every 2 s for 2 minutes (61 tests), then every 10 s: a daemon that answers at 150 s is
// found and the card goes on by itself.
TEST_F(SetupDockerFlowTest, DaemonThatIsLateIsStillLookedForAfterSixtyOneTestsAndTheCardGoesOn)
{
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is installed, stopped
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    start();
    ASSERT_TRUE(waitForText("Starting Docker Desktop..."));
    for (int attempt = 1; attempt <= 61; ++attempt) {
        ASSERT_TRUE(waitForRetry()) << attempt;
        clock.advance(2.0);
    }
    const QString late = "Docker is not answering yet — still looking";
    ASSERT_TRUE(waitForText(late));
    // 1 daemon test before the launch, 61 after it.
    EXPECT_EQ(docker.callCount("info"), 62);
    expectStatus(late, "exclamationmark.triangle.fill", SetupTheme::pending);
    EXPECT_TRUE(log().contains("⚠️ Docker did not answer for 2 minutes; still looking every 10 s."));
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(card().barShown);
    EXPECT_TRUE(card().barRunning);
    ASSERT_TRUE(card().hasButton);
    EXPECT_TRUE(card().buttonShown);
    EXPECT_TRUE(card().buttonEnabled);
    EXPECT_EQ(card().buttonTitle, "Check Again");
    // 122 s: a test every 10 s, none in between.
    for (int test = 63; test <= 64; ++test) {
        clock.advance(8.0);
        drainMainQueue();
        EXPECT_EQ(docker.callCount("info"), test - 1);
        clock.advance(2.0);
        ASSERT_TRUE(docker.waitForCalls("info", test)) << test;
        ASSERT_TRUE(waitUntil([&] { return clock.nextDue() > 2.0 + 1e-9 && clock.nextDue() <= 10.0 + 1e-9; })) << test;
    }
    EXPECT_EQ(card().text, late);
    // The daemon answers at 150 s: the test at 152 s finds it and the card goes on.
    docker.setState("daemon", "up");
    clock.advance(10.0);
    ASSERT_TRUE(waitForLog("✅ Docker daemon started"));
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_FALSE(card().buttonShown);
    EXPECT_EQ(log().filter("did not answer").size(), 1) << "told once";
}

// The card's two minutes are two minutes by the clock, also when every look takes its time; its
// button looks again at once.
TEST_F(SetupDockerFlowTest, DaemonWaitSlowsDownAfterTwoMinutesByTheClockHoweverLongEachLookTakes)
{
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is installed, stopped
    docker.setState("daemon", "down");
    start();
    ASSERT_TRUE(waitForText("Starting Docker Desktop..."));
    // 10 s from one look to the next: 2 s of waiting and 8 s the look took.
    const QString late = "Docker is not answering yet — still looking";
    for (int turn = 0; turn < 70 && controller->dockerStatusLabel->text() != late; ++turn) {
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            const double due = clock.nextDue();
            return controller->dockerStatusLabel->text() == late || (due >= 0 && due <= 2.0 + 1e-9);
        }));
        if (controller->dockerStatusLabel->text() != late)
            clock.advance(10.0);
    }
    ASSERT_TRUE(waitForText(late));
    // The look before the launch, then the wait's at 0, 10, ... 120 s.
    EXPECT_EQ(docker.callCount("info"), 1 + 13);

    // The card's button starts over at the installation test.
    docker.setState("daemon", "up");
    docker.setState("container", "running");
    controller->dockerInstallButton->click();
    EXPECT_FALSE(card().buttonShown);
    EXPECT_EQ(card().text, "Checking Docker daemon...");
    ASSERT_TRUE(waitForText("AI services running"));
    // The card's test and the service's own.
    EXPECT_EQ(docker.callCount("info"), 1 + 13 + 2);
}

// Whatever the card waits for Docker in, it keeps its word: it looks every 2 s for the first 2
// minutes and every 10 s after that, for as long as it takes, and goes on by itself once Docker
// answers, also at 150 s or 170 s.
TEST_F(SetupDockerFlowTest, EveryWaitOfTheCardLooksOnPastTwoMinutesAndGoesOnWhenDockerAnswers)
{
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at "
                            "unix:///var/run/docker.sock: connect: permission denied\n";
    const QString daemonStarted = "✅ Docker daemon started";
    struct State {
        const char *name;
        std::function<void()> arrange;
        QString text; // the card while it waits
        std::function<void()> answer;
        QString foundLine;
    };
    auto daemonUp = [this] { docker.setState("daemon", "up"); };
    auto engineInstalled = [this] {
        QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
        docker.setState("daemon", "up");
    };
    const State states[] = {
        // With a distribution to install Docker Engine from: the card offers it and waits.
        {"docker not installed",
            [this] {
                docker.uninstall();
                docker.setOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
            },
            "Docker not installed",
            [this, engineInstalled] {
                docker.install();
                engineInstalled();
            },
            "✅ Docker is installed now"},
        {"a lone docker client, its daemon answers", [] {}, "No Docker Engine or Docker Desktop", daemonUp,
            daemonStarted},
        {"a lone docker client, Docker Engine installed", [] {}, "No Docker Engine or Docker Desktop",
            engineInstalled, "✅ Docker is installed now"},
        {"Docker Engine stopped", [this] { QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly); },
            "Docker Engine is not running", daemonUp, daemonStarted},
        {"the socket refused",
            [this, &refused] {
                QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
                docker.setState("daemon", "up");
                docker.script("info", FakeDocker::Reply().exit(1).stdErr(refused));
            },
            "No permission to use Docker", [this] { docker.unscript("info"); }, daemonStarted},
        {"Docker Desktop starting", [this] { QDir().mkpath(settings.desktopInstalledPath); },
            "Starting Docker Desktop...", daemonUp, daemonStarted},
        {"Docker Desktop not started",
            [this] {
                QDir().mkpath(settings.desktopInstalledPath);
                docker.script("systemctl", FakeDocker::Reply().exit(1).stdErr("Failed to start docker-desktop.service\n"));
            },
            "Docker Desktop could not be started", daemonUp, daemonStarted},
        // No distribution known: Docker Desktop, found installed, is launched at once.
        {"Docker Desktop launched without its command",
            [this] {
                docker.uninstall();
                QDir().mkpath(settings.desktopInstalledPath);
            },
            "Launching Docker Desktop...",
            [this] {
                docker.install();
                docker.setState("daemon", "up");
            },
            "✅ Docker Desktop is ready!"},
    };
    for (const State &state : states) {
        for (const double answersAt : {150.0, 170.0}) {
            SCOPED_TRACE(std::string(state.name) + ", Docker answers at " + std::to_string(int(answersAt)) + " s");
            // What an earlier run left on the clock has fired before this one starts.
            controller.reset();
            service.reset();
            drainMainQueue();
            clock.advance(2 * DockerWait::firstMinutes);
            docker.install();
            QFile::remove(settings.osReleasePath);
            docker.unscript("info");
            docker.unscript("systemctl");
            QFile::remove(docker.dir() + "/docker.service");
            QDir(settings.desktopInstalledPath).removeRecursively();
            docker.setState("daemon", "down");
            docker.setState("container", "running");
            setHealthy(false);
            state.arrange();
            start();
            ASSERT_TRUE(waitForText(state.text));
            setHealthy(true);
            // Every state is walked, also after one failed.
            const bool kept = stepDockerWait(clock, answersAt, state.answer, [&] { return log().contains(state.foundLine); },
                [&] { return card().text + "\n" + log().join('\n'); });
            if (!kept || !waitForText("AI services running"))
                continue;
            EXPECT_TRUE(controller->isDockerHealthy);
            EXPECT_EQ(log().filter("still looking every 10 s").size(), 1) << "told once\n" << log().join('\n').toStdString();
            // No look after the card went on.
            const int info = docker.callCount("info");
            clock.advance(DockerWait::slowLookInterval);
            drainMainQueue();
            EXPECT_EQ(docker.callCount("info"), info);
        }
    }
}

namespace {
// True when the lines appear in this order (others may come between them).
bool inOrder(const QStringList &log, const QStringList &lines)
{
    qsizetype at = 0;
    for (const QString &line : lines) {
        at = log.indexOf(line, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}
} // namespace

TEST_F(SetupDockerFlowTest, MissingDockerIsDownloadedInstalledLaunchedAwaitedAndStarted)
{
    docker.uninstall();
    docker.setState("daemon", "down");
    docker.setState("container", "running");
    holdPackageDownload();
    start();
    ASSERT_TRUE(waitForText("Downloading Docker Desktop..."));
    expectStatus("Downloading Docker Desktop...", "arrow.down.circle", SetupTheme::textSecondary);
    EXPECT_EQ(log(), (QStringList{"❌ Docker not installed.", "📥 Downloading Docker Desktop for Linux (AMD64)..."}));
    EXPECT_TRUE(controller->isInstallingDocker);
    Card c = card();
    EXPECT_TRUE(c.barShown && c.barRunning);
    ASSERT_TRUE(c.hasButton);
    EXPECT_TRUE(c.buttonShown);
    EXPECT_FALSE(c.buttonEnabled);
    EXPECT_EQ(c.buttonTitle, "Install Docker Desktop");
    // Top right of the card: 16 from the right edge, 4 below the top.
    const QWidget *cardView = controller->dockerInstallButton->parentWidget();
    EXPECT_EQ(controller->dockerInstallButton->geometry(), QRect(cardView->width() - 176, 4, 160, 28));
    expectLaidOut();

    // A second installation does not start while one runs.
    ASSERT_TRUE(waitUntil([&] { return peer.requestCount(kPackagePath) == 1; }));
    controller->dockerInstallButtonClicked();
    controller->autoInstallDocker();
    releasePackageDownload();

    // Installed, launched, and the daemon is not up yet: the card waits, testing every 2 s.
    ASSERT_TRUE(waitForText("Launching Docker Desktop..."));
    expectStatus("Launching Docker Desktop...", "play.circle.fill", SetupTheme::textSecondary);
    ASSERT_TRUE(docker.waitForCalls("info", 1));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        ASSERT_TRUE(waitForRetry());
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitForLog(kWaitLine.arg(10)));
    EXPECT_TRUE(controller->isInstallingDocker);
    ASSERT_TRUE(waitForRetry());
    docker.setState("daemon", "up");
    clock.advance(2.0);
    ASSERT_TRUE(waitForText("AI services running"));

    EXPECT_EQ(peer.requestCount(kPackagePath), 1);
    EXPECT_TRUE(inOrder(log(), {"❌ Docker not installed.", "📥 Downloading Docker Desktop for Linux (AMD64)...",
                                   "✅ Downloaded docker-desktop-amd64.deb (3 MB)", "📦 Installing docker-desktop-amd64.deb...",
                                   "✅ Docker Desktop installed", "🚀 Launching Docker Desktop...", kWaitLine.arg(0),
                                   kWaitLine.arg(10), "✅ Docker Desktop is ready!",
                                   "📥 Pulling image: radorazaru/unified-nollm:latest", "✅ All services ready"}))
        << log().join('\n').toStdString();
    EXPECT_EQ(log().filter("⏳").size(), 2);
    const QList<QStringList> installs = docker.callsOf("pkexec");
    ASSERT_EQ(installs.size(), 1);
    const QString packageFile = installs.first().last();
    EXPECT_EQ(installs.first(), (QStringList{"pkexec", "/usr/bin/apt-get", "install", "-y", packageFile}));
    QFile copy(docker.dir() + "/package-copy");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), package);
    EXPECT_FALSE(QFileInfo::exists(packageFile)) << "the package is deleted after its installation";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(packageFile).path()));
    EXPECT_EQ(docker.callsOf("systemctl").size(), 1);
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(controller->isDockerHealthy);
    c = card();
    EXPECT_FALSE(c.buttonShown);
    EXPECT_FALSE(c.barShown);
    expectLaidOut();
}

TEST_F(SetupDockerFlowTest, InstallerThatCannotRunLeavesThePackageToTheUser)
{
    docker.uninstall();
    docker.setState("container", "running");
    settings.installerProgram = docker.dir() + "/no-pkexec";
    servePackage();
    start();
    ASSERT_TRUE(waitForText("Please install Docker Desktop"));
    expectStatus("Please install Docker Desktop", "arrow.right.circle.fill", SetupTheme::pending);
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("❌ Failed to install the package: ")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "💡 Opening the package — please install Docker Desktop from it.");
    ASSERT_EQ(workspace.calls.size(), 1);
    const QString opened = workspace.calls.first();
    ASSERT_TRUE(opened.startsWith("openURL(file://"));
    const QString packageFile = QUrl(opened.mid(8, opened.size() - 9)).toLocalFile();
    QFile kept(packageFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << packageFile.toStdString();
    EXPECT_EQ(kept.readAll(), package);
    EXPECT_FALSE(controller->isInstallingDocker);
    Card c = card();
    EXPECT_TRUE(c.buttonShown);
    EXPECT_TRUE(c.buttonEnabled);
    EXPECT_EQ(c.buttonTitle, "I've Installed Docker");
    EXPECT_EQ(c.color, SetupTheme::pending);

    // Pressed while Docker is still missing: a fresh install button and the download once more.
    controller->dockerInstallButton->click();
    ASSERT_TRUE(waitUntil([&] { return log().count("💡 Opening the package — please install Docker Desktop from it.") == 2; }));
    EXPECT_EQ(peer.requestCount(kPackagePath), 2);
    EXPECT_EQ(log().count("❌ Docker not installed."), 2);
    EXPECT_EQ(card().buttonTitle, "I've Installed Docker");

    // Installed by hand: the button goes and the flow carries on from the installation test.
    docker.install();
    controller->dockerInstallButton->click();
    EXPECT_FALSE(card().buttonShown);
    EXPECT_EQ(card().text, "Checking Docker daemon...");
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_EQ(peer.requestCount(kPackagePath), 2);
}

TEST_F(SetupDockerFlowTest, InstallationFailuresEndWithTheirTextsAndLeaveTheButtonUsable)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QStringList lastLines;
        QString text;
        QString icon;
        QColor color;
        bool buttonShown;
        bool packageRequested;
    };
    const QString downloading = "Downloading Docker Desktop...";
    const QString notFound = "Docker Desktop not found — installing...";
    const Case cases[] = {
        {"download error", [this] { peer.route("GET", kPackagePath, FakeReply::text("Not Found", 404)); },
            {"❌ Download failed: "}, "Download failed — click to retry", "xmark.circle.fill", SetupTheme::errorRed,
            true, true},
        {"no file", [this] { peer.route("GET", kPackagePath, FakeReply::text("", 200)); },
            {"❌ Download returned no file"}, downloading, "arrow.down.circle", SetupTheme::textSecondary, true, true},
        {"install failed",
            [this] {
                servePackage();
                docker.script("pkexec", FakeDocker::Reply().exit(100).stdErr("E: Unable to correct problems\n"));
            },
            {"❌ Installation failed: E: Unable to correct problems",
                "💡 You may need to install the Docker Desktop package manually."},
            "Install failed — click to retry", "xmark.circle.fill", SetupTheme::errorRed, true, true},
        {"no package for this machine", [this] { settings.machine = [] { return QStringLiteral("riscv64"); }; },
            {"❌ Docker Desktop is not available for this machine (riscv64)"}, notFound, "arrow.down.circle.fill",
            SetupTheme::pending, true, false},
        {"download address refused", [this] { settings.allowLoopbackHttp = false; },
            {"📥 Downloading Docker Desktop for Linux (AMD64)...", "❌ Invalid download URL"}, downloading,
            "arrow.down.circle", SetupTheme::textSecondary, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
        peer.clearRoutes();
        peer.clearRequests();
        setHealthy(false);
        SetUp();
        docker.uninstall();
        c.arrange();
        start();
        // The download error's own wording comes from the network layer: only the start is fixed.
        ASSERT_TRUE(waitUntil([&] { return !log().isEmpty() && log().last().startsWith(c.lastLines.last()); }))
            << log().join('\n').toStdString();
        const QStringList last = log().mid(log().size() - c.lastLines.size());
        ASSERT_EQ(last.size(), c.lastLines.size());
        for (qsizetype i = 0; i < last.size(); ++i)
            EXPECT_TRUE(last[i].startsWith(c.lastLines[i])) << last[i].toStdString();
        expectStatus(c.text, c.icon, c.color);
        EXPECT_FALSE(controller->isInstallingDocker);
        const Card card = this->card();
        EXPECT_EQ(card.buttonShown, c.buttonShown);
        EXPECT_TRUE(card.buttonEnabled);
        EXPECT_EQ(card.buttonTitle, "Install Docker Desktop");
        EXPECT_TRUE(card.barShown && card.barRunning);
        EXPECT_EQ(peer.requestCount(kPackagePath), c.packageRequested ? 1 : 0);
        expectLaidOut();
        if (c.packageRequested) {
            // The saved package never outlives a failed attempt's end.
            for (const QStringList &call : docker.callsOf("pkexec"))
                EXPECT_FALSE(QFileInfo::exists(call.last()));
            // A click starts a new attempt.
            controller->dockerInstallButton->click();
            EXPECT_TRUE(controller->isInstallingDocker || log().size() > 0);
            EXPECT_TRUE(waitUntil([&] { return peer.requestCount(kPackagePath) == 2; }));
            ASSERT_TRUE(waitUntil([&] { return !controller->isInstallingDocker; }));
        }
    }
}

// The installer's safeguards reach the card: a failed install is purged, a short download and one
// that never finishes are refused; each ends in the card's retry status and leaves no package behind.
TEST_F(SetupDockerFlowTest, InstallerSafeguardsEndInTheCardsRetryStatus)
{
    FakeDockerDownloadSite site;
    const QString purge = "🧹 Removing the incomplete Docker Desktop installation...";
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> drive;
        QStringList lastLines;
        QString text;
        int installs; // calls of the installer program, the purge included
    };
    const Case cases[] = {
        {"failed install is purged",
            [&] {
                servePackage();
                docker.script("pkexec", FakeDocker::Reply()
                                            .runs("echo \"${@: -1}\" > \"$dir/package\"")
                                            .exit(100)
                                            .stdErr("E: Sub-process /usr/bin/dpkg returned an error code (1)\n"),
                    1);
                docker.script("pkexec", FakeDocker::Reply(), 2);
                docker.script("dpkg-query", FakeDocker::Reply().stdOut("install ok half-configured"));
            },
            {},
            {"❌ Installation failed: E: Sub-process /usr/bin/dpkg returned an error code (1)", purge,
                "💡 You may need to install the Docker Desktop package manually."},
            "Install failed — click to retry", 2},
        {"short download is refused",
            [&] {
                site.serve(kPackagePath, {200, QByteArray(5000, 'x'), 9000, false});
                settings.dockerDownloadSite = site.url();
            },
            // The network layer or the length check refuses it: only the start of the line is fixed.
            {}, {"❌ Download failed: "}, "Download failed — click to retry", 0},
        {"download past its total time-out is stopped",
            [&] {
                peer.route("GET", kPackagePath, FakeReply::hung("application/octet-stream"));
                settings.installerIdleTimeout = 100000;
                settings.installerDownloadTimeout = 3600;
            },
            [&] {
                ASSERT_TRUE(waitUntil([&] { return peer.requestCount(kPackagePath) == 1; }));
                drainMainQueue();
                clock.advance(3599);
                drainMainQueue();
                EXPECT_EQ(card().text, "Downloading Docker Desktop...");
                EXPECT_TRUE(controller->isInstallingDocker);
                clock.advance(1);
            },
            {"❌ Download failed: Not finished within 3600 s"}, "Download failed — click to retry", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
        peer.clearRoutes();
        peer.clearRequests();
        QFile::remove(docker.dir() + "/package");
        SetUp();
        docker.uninstall();
        const int installsBefore = docker.callCount("pkexec");
        c.arrange();
        start();
        if (c.drive)
            c.drive();
        ASSERT_TRUE(waitForText(c.text));
        const QStringList last = log().mid(log().size() - c.lastLines.size());
        ASSERT_EQ(last.size(), c.lastLines.size()) << log().join('\n').toStdString();
        for (qsizetype i = 0; i < last.size(); ++i)
            EXPECT_TRUE(last[i].startsWith(c.lastLines[i])) << last[i].toStdString();
        expectStatus(c.text, "xmark.circle.fill", SetupTheme::errorRed);
        EXPECT_FALSE(controller->isInstallingDocker);
        const Card card = this->card();
        EXPECT_TRUE(card.buttonShown);
        EXPECT_TRUE(card.buttonEnabled);
        EXPECT_EQ(card.buttonTitle, "Install Docker Desktop");
        const QList<QStringList> installs = docker.callsOf("pkexec").mid(installsBefore);
        ASSERT_EQ(installs.size(), c.installs);
        if (c.installs > 0) {
            EXPECT_EQ(installs.last(), (QStringList{"pkexec", "/usr/bin/dpkg", "--purge", "docker-desktop"}));
            const QString packageFile = installs.first().last();
            EXPECT_FALSE(QFileInfo::exists(packageFile)) << packageFile.toStdString();
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(packageFile).path()));
        }
        EXPECT_EQ(docker.callCount("systemctl"), 0);
    }
}

// Launched, Docker Desktop is looked for every 2 s for 2 minutes; then the card offers to launch it
// again, and looks on every 10 s (EveryWaitOfTheCard… above).
TEST_F(SetupDockerFlowTest, DesktopWithoutItsCommandLineIsLaunchedAndAwaitedTwoMinutesBeforeTheCardOffersARetry)
{
    docker.uninstall();
    QDir().mkpath(settings.desktopInstalledPath);
    start();
    ASSERT_TRUE(waitForText("Launching Docker Desktop..."));
    expectStatus("Launching Docker Desktop...", "play.circle", SetupTheme::textSecondary);
    EXPECT_TRUE(log().contains("📦 Docker Desktop found in " + settings.desktopInstalledPath + " — launching..."));
    ASSERT_TRUE(docker.waitForCalls("systemctl", 1));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    drainMainQueue();
    for (int attempt = 1; attempt <= 61; ++attempt) {
        EXPECT_NE(card().text, "Docker taking too long — click to retry") << attempt;
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitForText("Docker taking too long — click to retry"));
    expectStatus("Docker taking too long — click to retry", "xmark.circle.fill", SetupTheme::errorRed);
    QStringList expected;
    for (int s = 0; s <= 120; s += 10)
        expected << kWaitLine.arg(s);
    EXPECT_EQ(log().filter("⏳"), expected);
    EXPECT_EQ(expected.size(), 13);
    EXPECT_TRUE(log().contains("⚠️ Docker did not answer for 2 minutes; still looking every 10 s."));
    ASSERT_TRUE(waitUntil([&] { return clock.nextDue() == DockerWait::slowLookInterval; })) << "it still looks";
    EXPECT_FALSE(controller->isInstallingDocker);
    Card c = card();
    EXPECT_TRUE(c.buttonShown);
    EXPECT_TRUE(c.buttonEnabled);
    EXPECT_EQ(peer.requestCount(kPackagePath), 0);
    EXPECT_EQ(docker.callCount("info"), 0);

    // A click launches Docker Desktop again.
    controller->dockerInstallButton->click();
    EXPECT_TRUE(controller->isInstallingDocker);
    EXPECT_EQ(card().text, "Launching Docker Desktop...");
    EXPECT_TRUE(docker.waitForCalls("systemctl", 2));
}

TEST_F(SetupDockerFlowTest, StalledDownloadFailsAfterTheIdleTimeOut)
{
    docker.uninstall();
    peer.route("GET", kPackagePath, FakeReply::hung("application/octet-stream"));
    settings.installerIdleTimeout = 120;
    start();
    ASSERT_TRUE(waitForText("Downloading Docker Desktop..."));
    ASSERT_TRUE(waitUntil([&] { return peer.requestCount(kPackagePath) == 1; }));
    clock.advance(119);
    drainMainQueue();
    EXPECT_EQ(card().text, "Downloading Docker Desktop...");
    EXPECT_TRUE(controller->isInstallingDocker);
    clock.advance(1);
    ASSERT_TRUE(waitForText("Download failed — click to retry"));
    EXPECT_EQ(log().last(), "❌ Download failed: No data received for 120 s");
    EXPECT_FALSE(controller->isInstallingDocker);
    const Card c = card();
    EXPECT_TRUE(c.buttonShown);
    EXPECT_TRUE(c.buttonEnabled);
}

TEST_F(SetupDockerFlowTest, DownloadSizeIsShownInWholeMebibytesOrAsComplete)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString line;
    };
    const QByteArray small(1048575, 's');
    const Case cases[] = {
        {"3 MiB and a bit", FakeReply::text(QByteArray(3 * 1048576 + 17, 'd'), 200, "application/octet-stream"),
            "✅ Downloaded docker-desktop-amd64.deb (3 MB)"},
        {"just under 1 MiB", FakeReply::text(small, 200, "application/octet-stream"),
            "✅ Downloaded docker-desktop-amd64.deb (complete)"},
        // Sent in chunks: no length is declared.
        {"no length", FakeReply::split(QByteArray(2 * 1048576, 'c'), {1048576}, "application/octet-stream"),
            "✅ Downloaded docker-desktop-amd64.deb (complete)"},
    };
    docker.uninstall();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.route("GET", kPackagePath, c.reply);
        controller.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        docker.uninstall();
        start();
        ASSERT_TRUE(waitUntil([&] { return !log().filter("✅ Downloaded").isEmpty(); }));
        EXPECT_EQ(log().filter("✅ Downloaded"), QStringList{c.line});
        ASSERT_TRUE(waitForLog("✅ Docker Desktop installed"));
    }
}

TEST_F(SetupDockerFlowTest, ShowingAgainStartsOverAndKeepsTheHealthyFlag)
{
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is installed, stopped
    setHealthy(true);
    start();
    ASSERT_TRUE(waitForText("AI services running"));
    ASSERT_TRUE(controller->isDockerHealthy);
    setHealthy(false);
    docker.setState("daemon", "down");
    controller->show();
    controller->refreshTimer->invalidate();
    EXPECT_EQ(card().text, "Checking Docker...");
    ASSERT_TRUE(waitForText("Starting Docker Desktop..."));
    EXPECT_EQ(peer.requestCount("/"), 2);
    EXPECT_TRUE(controller->isDockerHealthy);
}

TEST_F(SetupDockerFlowTest, ShowingAgainDuringAnInstallationReportsIntoTheRebuiltCard)
{
    docker.uninstall();
    docker.setState("container", "running");
    holdPackageDownload();
    start();
    ASSERT_TRUE(waitUntil([&] { return peer.requestCount(kPackagePath) == 1; }));
    const QPointer<QPushButton> firstButton = controller->dockerInstallButton;

    controller->show();
    controller->refreshTimer->invalidate();
    ASSERT_TRUE(waitForText("Docker Desktop not found — installing..."));
    EXPECT_NE(controller->dockerInstallButton.data(), firstButton.data());
    // The new run's button is enabled, but its clicks wait for the running installation.
    Card c = card();
    ASSERT_TRUE(c.hasButton);
    EXPECT_TRUE(c.buttonEnabled);
    EXPECT_EQ(c.buttonTitle, "Install Docker Desktop");
    EXPECT_EQ(log(), QStringList{"❌ Docker not installed."});
    controller->dockerInstallButton->click();
    EXPECT_EQ(log(), QStringList{"❌ Docker not installed."});

    releasePackageDownload();
    ASSERT_TRUE(waitForText("AI services running"));
    EXPECT_TRUE(inOrder(log(), {"❌ Docker not installed.", "✅ Downloaded docker-desktop-amd64.deb (3 MB)",
                                   "✅ Docker Desktop installed", "✅ All services ready"}))
        << log().join('\n').toStdString();
    EXPECT_EQ(peer.requestCount(kPackagePath), 1);
    EXPECT_EQ(docker.callCount("pkexec"), 1);
    EXPECT_FALSE(controller->isInstallingDocker);
}
