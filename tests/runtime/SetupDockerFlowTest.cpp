#include "SetupTestFixture.h"

#include "design/Symbols.h"
#include "runtime/SetupTheme.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>

class SetupDockerFlowTest : public SetupFixture {
protected:
    QString status() const { return controller->dockerStatusLabel->text(); }
    QString icon() const { return Symbols::symbolName(controller->dockerStatusIcon); }
    QColor color() const { return textColor(controller->dockerStatusLabel); }
    QStringList log() const { return controller->dockerLogView->toPlainText().split('\n', Qt::SkipEmptyParts); }
    bool waitForLog(const QString &line, int ms = 5000)
    {
        return waitUntil([&] { return log().contains(line); }, ms);
    }
    bool waitForStatus(const QString &text, int ms = 5000)
    {
        return waitUntil([&] { return status() == text; }, ms);
    }
    // Advances virtual time in 2 s steps until the status reads text (at most `steps` steps).
    bool advanceUntilStatus(const QString &text, int steps)
    {
        for (int i = 0; i < steps && status() != text; ++i) {
            drainMainQueue();
            QThreadPool::globalInstance()->waitForDone(5000);
            drainMainQueue();
            clock.advance(2.0);
        }
        return waitForStatus(text, 2000);
    }
};

TEST_F(SetupDockerFlowTest, HealthyServicesEndTheFlowAtOnce)
{
    healthyServices();
    make();
    controller->show();
    EXPECT_EQ(status(), "Checking Docker...");
    EXPECT_EQ(icon(), "shippingbox.fill");
    ASSERT_TRUE(waitForStatus("AI services running"));
    EXPECT_EQ(icon(), "checkmark.circle.fill");
    EXPECT_EQ(color(), SetupTheme::granted);
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_TRUE(controller->dockerProgressBar->isHidden());
    EXPECT_TRUE(docker.calls().isEmpty());
    EXPECT_FALSE(service->statusCallback());
    EXPECT_FALSE(controller->continueButton->text().contains("Docker"));
}

TEST_F(SetupDockerFlowTest, StoppedDaemonIsLaunchedAndWaitedFor)
{
    docker.script("info", FakeDocker::Reply().exit(1), 1);
    docker.script("info", FakeDocker::Reply().exit(1), 2);
    make();
    controller->show();
    ASSERT_TRUE(waitForStatus("Starting Docker Desktop..."));
    EXPECT_EQ(icon(), "arrow.clockwise");
    EXPECT_EQ(color(), SetupTheme::pending);
    EXPECT_TRUE(log().contains("⚠️ Docker daemon not running. Launching Docker Desktop..."));
    ASSERT_TRUE(docker.waitForCalls("systemctl", 1));
    ASSERT_TRUE(docker.waitForCalls("info", 2));
    for (int i = 0; i < 3 && !log().contains("✅ Docker daemon started"); ++i) {
        QThreadPool::globalInstance()->waitForDone(5000);
        drainMainQueue();
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitForLog("📥 Pulling image: radorazaru/unified-nollm:latest"));
    EXPECT_TRUE(log().contains("✅ Docker daemon started"));
    ASSERT_TRUE(waitUntil([&] { return bool(service->statusCallback()); }));

    // The card mirrors the service's statuses and its log lines.
    const auto report = service->statusCallback();
    report(DockerASRStatus::imagePulling);
    EXPECT_EQ(status(), "Downloading AI models (~1.5 GB)...");
    report(DockerASRStatus::containerStarting);
    EXPECT_EQ(status(), "Starting AI services...");
    EXPECT_EQ(icon(), "play.circle");
    report(DockerASRStatus::makeError("Failed to start ASR service"));
    EXPECT_EQ(status(), "Error: Failed to start ASR service");
    EXPECT_EQ(color(), SetupTheme::errorRed);
    EXPECT_EQ(log().last(), "❌ Failed to start ASR service");
    report(DockerASRStatus::stopped);
    EXPECT_EQ(status(), "Error: Failed to start ASR service");
    report(DockerASRStatus::running);
    EXPECT_EQ(status(), "AI services running");
    EXPECT_EQ(log().last(), "✅ All services ready");
    EXPECT_TRUE(controller->isDockerHealthy);
    EXPECT_TRUE(controller->dockerProgressBar->isHidden());
    service->onLogOutput("pulling layer 1");
    EXPECT_EQ(log().last(), "pulling layer 1");
}

TEST_F(SetupDockerFlowTest, DaemonThatNeverStartsOffersARetry)
{
    docker.script("info", FakeDocker::Reply().exit(1));
    make();
    controller->show();
    ASSERT_TRUE(waitForStatus("Starting Docker Desktop..."));
    ASSERT_TRUE(advanceUntilStatus("Docker failed to start — click to retry", 70));
    // One test before the launch, then 61 in the wait.
    EXPECT_EQ(docker.callCount("info"), 62);
    EXPECT_EQ(icon(), "xmark.circle.fill");
    ASSERT_TRUE(controller->dockerInstallButton);
    EXPECT_EQ(controller->dockerInstallButton->text(), "Retry");
    EXPECT_FALSE(controller->isInstallingDocker);

    docker.script("info", FakeDocker::Reply().exit(0));
    controller->dockerInstallButton->click();
    EXPECT_TRUE(controller->dockerInstallButton->isHidden());
    ASSERT_TRUE(waitForLog("📥 Pulling image: radorazaru/unified-nollm:latest"));
}

TEST_F(SetupDockerFlowTest, InstalledDesktopWithoutDockerIsLaunchedAndWaitedFor)
{
    docker.uninstall();
    QDir().mkpath(settings.desktopInstalledPath);
    make();
    controller->show();
    ASSERT_TRUE(waitForStatus("Launching Docker Desktop..."));
    EXPECT_TRUE(controller->isInstallingDocker);
    ASSERT_TRUE(controller->dockerInstallButton);
    EXPECT_EQ(controller->dockerInstallButton->text(), "Install Docker Desktop");
    EXPECT_FALSE(controller->dockerInstallButton->isEnabled());
    controller->refreshSetupStatus();
    EXPECT_TRUE(controller->continueButton->text().startsWith("Need: Docker (installing…), ")) << controller->continueButton->text().toStdString();
    EXPECT_TRUE(log().contains("❌ Docker not installed."));
    ASSERT_TRUE(docker.waitForCalls("systemctl", 1));

    // Clicks while installing change nothing.
    controller->dockerInstallButtonClicked();
    EXPECT_EQ(docker.callCount("systemctl"), 1);

    clock.advance(2.0);
    clock.advance(2.0);
    docker.install();
    for (int i = 0; i < 3 && !log().contains("✅ Docker Desktop is ready!"); ++i) {
        QThreadPool::globalInstance()->waitForDone(5000);
        drainMainQueue();
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitForLog("✅ Docker Desktop is ready!"));
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(controller->dockerInstallButton->isHidden());
}

TEST_F(SetupDockerFlowTest, WaitAfterInstallGivesUpAfter91Tests)
{
    docker.uninstall();
    QDir().mkpath(settings.desktopInstalledPath);
    make();
    controller->show();
    ASSERT_TRUE(waitForStatus("Launching Docker Desktop..."));
    for (int i = 0; i < 91; ++i)
        clock.advance(2.0);
    EXPECT_EQ(status(), "Docker taking too long — click to retry");
    QStringList waits;
    for (const QString &line : log())
        if (line.startsWith("⏳ Waiting for Docker Desktop to start..."))
            waits << line;
    EXPECT_EQ(waits.size(), 19);
    EXPECT_EQ(waits.first(), "⏳ Waiting for Docker Desktop to start... (0s)");
    EXPECT_EQ(waits.last(), "⏳ Waiting for Docker Desktop to start... (180s)");
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(controller->dockerInstallButton->isEnabled());
    EXPECT_FALSE(controller->dockerInstallButton->isHidden());
}

TEST_F(SetupDockerFlowTest, DownloadedPackageForThisMachineIsInstalledAndLaunched)
{
    struct Case {
        QString machine;
        QString path;
    };
    const Case cases[] = {
        {"x86_64", "/linux/main/amd64/docker-desktop-amd64.deb"},
        {"aarch64", "/linux/main/arm64/docker-desktop-arm64.deb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine.toStdString());
        FakeDocker fake;
        fake.uninstall();
        peer.clearRequests();
        peer.route("GET", c.path, FakeReply::text("package bytes", 200, "application/octet-stream"));
        settings.dockerPaths = {fake.path()};
        settings.launchProgram = fake.addTool("systemctl");
        settings.installerProgram = fake.addTool("pkexec");
        settings.machine = [m = c.machine] { return m; };
        make();
        controller->show();
        ASSERT_TRUE(waitUntil([&] { return fake.callCount("pkexec") == 1; }));
        EXPECT_EQ(peer.requestCount(c.path), 1);
        const QStringList install = fake.callsOf("pkexec").first();
        EXPECT_EQ(install.mid(1, 3), (QStringList{"/usr/bin/apt-get", "install", "-y"}));
        EXPECT_TRUE(install.last().endsWith(c.path.section('/', -1)));
        ASSERT_TRUE(waitForStatus("Launching Docker Desktop..."));
        const QString fileName = c.path.section('/', -1);
        EXPECT_TRUE(log().contains("✅ Downloaded " + fileName + " (complete)"));
        EXPECT_TRUE(log().contains("✅ Docker Desktop installed"));
        EXPECT_EQ(icon(), "play.circle.fill");
        // The package is removed once installed.
        EXPECT_FALSE(QFile::exists(install.last()));
        ASSERT_TRUE(fake.waitForCalls("systemctl", 1));
        controller.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
    }
}

TEST_F(SetupDockerFlowTest, DownloadAndInstallFailuresLeaveARetry)
{
    docker.uninstall();
    settings.installerProgram = docker.addTool("pkexec");
    make();
    // No package at the site: an error page is not an installer.
    controller->show();
    ASSERT_TRUE(waitForStatus("Download failed — click to retry"));
    EXPECT_TRUE(log().last().startsWith("❌ Download failed: ")) << log().join("|").toStdString();
    EXPECT_EQ(color(), SetupTheme::errorRed);
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(controller->dockerInstallButton->isEnabled());
    EXPECT_EQ(docker.callCount("pkexec"), 0);

    peer.route("GET", "/linux/main/amd64/docker-desktop-amd64.deb", FakeReply::text("bytes"));
    docker.script("pkexec", FakeDocker::Reply().exit(100).stdErr("E: dependency problems"));
    controller->dockerInstallButton->click();
    ASSERT_TRUE(waitForStatus("Install failed — click to retry"));
    EXPECT_TRUE(log().contains("❌ Installation failed: E: dependency problems"));
    EXPECT_FALSE(controller->isInstallingDocker);
    EXPECT_TRUE(controller->dockerInstallButton->isEnabled());

    // An installer that cannot run at all: the user installs the package by hand.
    settings.installerProgram = docker.dir() + "/missing-pkexec";
    make();
    controller->show();
    ASSERT_TRUE(waitForStatus("Please install Docker Desktop"));
    EXPECT_EQ(controller->dockerInstallButton->text(), "I've Installed Docker");
    EXPECT_TRUE(controller->dockerInstallButton->isEnabled());
    EXPECT_TRUE(workspace.calls.last().startsWith("openURL(file://"));
    EXPECT_FALSE(controller->isInstallingDocker);
    docker.install();
    controller->dockerInstallButton->click();
    ASSERT_TRUE(waitForLog("📥 Pulling image: radorazaru/unified-nollm:latest"));
}
