// The loading overlay over the live container service and the fake docker: a machine whose Docker
// Engine the user starts by hand.
#include "app/LiveLocalServices.h"
#include "app/LoadingOverlayView.h"
#include "app/ServiceWarmup.h"
#include "runtime/DockerASRService.h"
#include "support/FakeAppWindows.h"
#include "support/FakeDocker.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "recording/AudioRecorder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// The live service, warm-up and overlay over the fake docker; each machine sets docker up first.
struct DockerMachine : ::testing::Test {
    void build()
    {
        settings.dockerPaths = {docker.path()};
        // Nothing answers here: once the container starts, the start waits for its services.
        settings.speechHealthURL = QUrl("http://127.0.0.1:1/");
        settings.agentHealthURL = QUrl("http://127.0.0.1:1/health");
        settings.desktopInstalledPath = docker.dir() + "/docker-desktop";
        settings.engineMarkers = {docker.dir() + "/docker.service"};
        settings.osReleasePath = docker.dir() + "/os-release";
        settings.procDir = docker.dir() + "/proc";
        settings.installerProgram = docker.addTool("pkexec");
        settings.launchProgram = docker.addTool("systemctl");
        DockerASRHooks hooks;
        hooks.writeLine = [](const QString &) {};
        hooks.showAlert = [this](const QString &message, const QString &, const QStringList &buttons) {
            alerts << message + "|" + buttons.join("|");
            // What the overlay behind the alert shows before the user has chosen.
            drainMainQueue();
            behindAlert << QStringLiteral("%1|%2|%3")
                               .arg(overlay->statusLabel()->text())
                               .arg(overlay->checkAgainButton()->isHidden() ? "no button" : "Check again")
                               .arg(overlay->waitingLabel()->isHidden() ? "" : overlay->waitingLabel()->text());
            return answer;
        };
        service = std::make_unique<DockerASRService>(settings, hooks);
        local = std::make_unique<LiveLocalServices>(recorder, service.get());
        warmup = std::make_unique<ServiceWarmup>(*local, windows);
        content.resize(1200, 800);
        overlay = new LoadingOverlayView(content.rect(), &content);
        warmup->setLoadingOverlay(overlay);
        content.show();
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        warmup.reset();
        service.reset();
    }

    // Turns the event loop (and the virtual clock, 0.5 s a turn) until the overlay shows this status.
    bool waitForStatus(const QString &text, bool advanceClock)
    {
        const bool ok = waitUntil([&] {
            if (advanceClock)
                clock.advance(0.5);
            drainMainQueue();
            return overlay->statusLabel()->text() == text;
        });
        if (!ok)
            ADD_FAILURE() << "the overlay says \"" << overlay->statusLabel()->text().toStdString() << "\"";
        return ok;
    }

    FakeScheduler clock;
    FakeDocker docker;
    DockerSettings settings = DockerSettings::defaults();
    int answer = 0;
    QStringList alerts, behindAlert;
    std::unique_ptr<DockerASRService> service;
    AudioRecorder recorder;
    std::unique_ptr<LiveLocalServices> local;
    FakeAppWindows windows;
    QWidget content;
    LoadingOverlayView *overlay = nullptr;
    std::unique_ptr<ServiceWarmup> warmup;
};

struct EngineStoppedMachine : DockerMachine {
    void SetUp() override
    {
        docker.setState("container", "stopped");
        // Docker Engine is installed and stopped; no password agent runs.
        QFile(docker.dir() + "/docker.service").open(QIODevice::WriteOnly);
        docker.script("info", FakeDocker::Reply().exit(1).stdErr("Cannot connect to the Docker daemon at "
                                                                "unix:///var/run/docker.sock. Is the docker daemon running?"));
        build();
    }
};

// Docker Desktop is installed and stopped; its daemon comes up at the fifth look.
struct DesktopStoppedMachine : DockerMachine {
    void SetUp() override
    {
        docker.setState("container", "stopped");
        QDir().mkpath(docker.dir() + "/docker-desktop");
        docker.daemonUpAtCheck(5);
        build();
    }

    void awaitsAndGoesOn(int choice, const QString &whatToDo)
    {
        answer = choice;
        warmup->startDockerASRWithWarmup();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return overlay->waitingLabel()->isVisible();
        }));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], "Start Docker Desktop|Open Docker|Later");
        EXPECT_EQ(behindAlert, QStringList{"🐳 Waiting for Docker...|no button|"});
        EXPECT_EQ(overlay->statusLabel()->text(), "🐳 Waiting for Docker...");
        EXPECT_EQ(overlay->waitingLabel()->text(), whatToDo);
        EXPECT_TRUE(overlay->checkAgainButton()->isVisible());
        // Looks every 2 s by itself until the daemon answers, then goes on to the container.
        ASSERT_TRUE(waitForStatus("Starting Quovell Intelligence...", true));
        EXPECT_FALSE(overlay->checkAgainButton()->isVisible());
        EXPECT_FALSE(overlay->waitingLabel()->isVisible());
        ASSERT_TRUE(docker.waitForCalls("start", 1));
        // The start's look, three of the wait that fail, the one that finds it and the restart's.
        EXPECT_EQ(docker.callCount("info"), 6);
        EXPECT_EQ(alerts.size(), 1) << "nothing is asked again";
    }
};

} // namespace

// Told "Later" or "Open Docker", the overlay says what to do, looks every 2 s and goes on by
// itself; behind the alert, before the user has chosen, no "Check again" stands without text.
TEST_F(DesktopStoppedMachine, LaterAwaitsDockerDesktopWithWhatToDoAndGoesOnByItself)
{
    awaitsAndGoesOn(1, "Docker Desktop is not running. Start Docker Desktop; Quovell goes on by itself once it answers.");
    EXPECT_EQ(docker.callCount("systemctl"), 0);
}

TEST_F(DesktopStoppedMachine, OpenDockerAwaitsDockerDesktopWithWhatToDoAndGoesOnByItself)
{
    awaitsAndGoesOn(0, "Starting Docker Desktop. Quovell goes on by itself once it answers.");
    EXPECT_EQ(docker.callCount("systemctl"), 1);
}

// "Open Docker" whose launch fails: the overlay says that Docker Desktop could not be started, why,
// and what to do, and still goes on by itself once the daemon answers.
TEST_F(DesktopStoppedMachine, OpenDockerWhoseLaunchFailsSaysSoAndStillGoesOnByItself)
{
    docker.script("systemctl", FakeDocker::Reply().exit(1).stdErr(
        "Job for docker-desktop.service failed because the control process exited with error code.\n"
        "See \"systemctl --user status docker-desktop.service\" and \"journalctl --user -xeu docker-desktop.service\" "
        "for details.\n"));
    const QString told = "Docker Desktop could not be started: Job for docker-desktop.service failed because the control "
                         "process exited with error code. Start Docker Desktop from the applications menu (why it failed: "
                         "systemctl --user status docker-desktop); Quovell goes on by itself once it answers.";
    answer = 0;
    warmup->startDockerASRWithWarmup();
    ASSERT_TRUE(docker.waitForCalls("systemctl", 1));
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return overlay->waitingLabel()->isVisible() && overlay->waitingLabel()->text() == told;
    })) << overlay->waitingLabel()->text().toStdString();
    EXPECT_EQ(alerts, QStringList{"Start Docker Desktop|Open Docker|Later"});
    EXPECT_EQ(overlay->statusLabel()->text(), "🐳 Waiting for Docker...");
    EXPECT_TRUE(overlay->checkAgainButton()->isVisible());
    const QStringList faults = LayoutCheck::faults(&content);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    // The daemon comes up at its fifth look all the same, and the start goes on.
    ASSERT_TRUE(waitForStatus("Starting Quovell Intelligence...", true));
    EXPECT_FALSE(overlay->waitingLabel()->isVisible());
    ASSERT_TRUE(docker.waitForCalls("start", 1));
    EXPECT_EQ(docker.callCount("systemctl"), 1);
}

TEST_F(EngineStoppedMachine, TheOverlayWaitsForTheEngineStartedByHandAndGoesOnWhenItAnswers)
{
    warmup->startDockerASRWithWarmup();
    // What to do comes with the wait that follows the alert.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return overlay->waitingLabel()->isVisible();
    }));
    EXPECT_EQ(alerts, QStringList{"Start Docker Engine|OK"});
    EXPECT_EQ(overlay->statusLabel()->text(), "🐳 Waiting for Docker...");
    EXPECT_EQ(overlay->waitingLabel()->text(), "Docker Engine is not running. Start it with: sudo systemctl start docker");
    EXPECT_TRUE(overlay->waitingLabel()->isVisible());
    EXPECT_EQ(overlay->checkAgainButton()->text(), "Check again");
    for (const QSize size : {QSize(1200, 800), QSize(900, 650)}) {
        content.resize(size);
        drainMainQueue();
        const QStringList faults = LayoutCheck::faults(&content);
        EXPECT_TRUE(faults.isEmpty()) << size.width() << "×" << size.height() << ":\n" << faults.join('\n').toStdString();
    }

    // "Check again" looks at once, without waiting for the next look 2 s on; still stopped.
    ASSERT_TRUE(docker.waitForCalls("info", 2));
    overlay->checkAgainButton()->click();
    ASSERT_TRUE(docker.waitForCalls("info", 3));
    drainMainQueue();
    EXPECT_EQ(overlay->statusLabel()->text(), "🐳 Waiting for Docker...");
    EXPECT_TRUE(overlay->checkAgainButton()->isVisible());

    // The user starts the engine: a later look finds it and the start goes on to the container.
    docker.script("info", FakeDocker::Reply());
    ASSERT_TRUE(waitForStatus("Starting Quovell Intelligence...", true));
    EXPECT_FALSE(overlay->checkAgainButton()->isVisible());
    EXPECT_FALSE(overlay->waitingLabel()->isVisible());
    ASSERT_TRUE(docker.waitForCalls("start", 1));
    EXPECT_TRUE(waitUntil([&] { return docker.state("container") == "running"; }));
    EXPECT_EQ(alerts.size(), 1) << "nothing is asked again";
}

TEST_F(EngineStoppedMachine, CheckAgainStartsAtOnceWhenTheEngineRuns)
{
    warmup->startDockerASRWithWarmup();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return overlay->waitingLabel()->isVisible();
    }));
    ASSERT_TRUE(docker.waitForCalls("info", 2));
    docker.script("info", FakeDocker::Reply());
    overlay->checkAgainButton()->click();
    // No time passes: the click's own look finds the engine.
    ASSERT_TRUE(waitForStatus("Starting Quovell Intelligence...", false));
    ASSERT_TRUE(docker.waitForCalls("start", 1));
}
