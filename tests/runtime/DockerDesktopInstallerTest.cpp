/*
 * Drives DockerASRService from a machine without a usable Docker to a running service: download,
 * installation, launch, alerts and the long waits for the daemon. The fixture supplies scripted
 * programs, a local download site, a fixed answer to alerts and a clock that the tests advance.
 * Processes and downloads still take real time, so a test first waits until a call was made or a
 * look is scheduled and then moves the clock. The results are read from the recorded statuses,
 * written and logged lines, alerts and opened addresses.
 */
#include "runtime/DockerASRService.h"
#include "RecordingDockerHooks.h"
#include "runtime/DockerDesktopInstaller.h"
#include "runtime/DockerWait.h"
#include "runtime/DockerPackageInstaller.h"

#include "support/DockerWaitSteps.h"
#include "support/FakeDocker.h"
#include "support/FakeDockerDownloadSite.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

using Kind = DockerASRStatus::Kind;

// The two texts tell whether Docker Desktop was started for the user or is left to them. They are
// compared word for word with the status message.
const QString kDesktopStarting = "Starting Docker Desktop. Quovell goes on by itself once it answers.";
const QString kDesktopNotRunning =
    "Docker Desktop is not running. Start Docker Desktop; Quovell goes on by itself once it answers.";
// The amd64 path matches the x86_64 machine that SetUp puts into the settings.
const QString kPackagePath = "/linux/main/amd64/docker-desktop-amd64.deb";
// Title, text and the buttons joined by "|", in the shape in which the hook records an alert.
// Button 0 opens the download page and button 1 is Later.
const QStringList kManualAlert{"Docker Installation",
    "Automatic installation couldn't complete. Please download Docker Desktop manually and restart Quovell.",
    "Download Docker|Later"};

// Puts the history of statuses on one line, for comparison and for failure messages. A status with
// a message shows it in parentheses, as in dockerStopped(...).
QString kinds(const QList<DockerASRStatus> &statuses)
{
    QStringList out;
    for (const DockerASRStatus &s : statuses)
        out << s.description();
    return out.join(",");
}

// The 2 s retry is scheduled (a running command's own time-out is further away).
bool waitForRetry(const FakeScheduler &clock)
{
    // A negative due time means that nothing is scheduled. The 1e-9 absorbs rounding in the
    // clock's floating-point seconds.
    return waitUntil([&] {
        const double due = clock.nextDue();
        return due >= 0 && due <= 2.0 + 1e-9;
    });
}

// The slower look of a long wait is scheduled: in 10 s, not 2.
bool waitForSlowRetry(const FakeScheduler &clock)
{
    return waitUntil([&] {
        // The lower bound excludes what waitForRetry accepts, so the two helpers cannot both hold
        // for the same scheduled look.
        const double due = clock.nextDue();
        return due > 2.0 + 1e-9 && due <= 10.0 + 1e-9;
    });
}

// The trimming removes the newline that echo puts after the recorded package path. A missing file
// reads as empty.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

} // namespace

// The members are public because the case tables reach them through lambdas that take the fixture.
// Table tests also call SetUp and TearDown themselves to give each case a new fake, site and
// service, so both must work when called repeatedly and TearDown must cope with a service that was
// never made.
class DockerDesktopInstallerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        fake = std::make_unique<FakeDocker>();
        site = std::make_unique<FakeDockerDownloadSite>();
        // Docker is out of reach from here on, kept as docker.absent in the fake's folder. The
        // pkexec script below moves it back, which is how an installation makes docker appear.
        fake->uninstall();
        fake->setState("container", "running");
        // The fake installer records the package it was given and puts docker in place.
        fake->script("pkexec", FakeDocker::Reply().runs("echo \"${@: -1}\" > \"$dir/pkg-path\"; "
                                                       "cp \"${@: -1}\" \"$dir/pkg-copy\"; "
                                                       "mv \"$dir/docker.absent\" \"$dir/docker\""));
        // With this answer a failed installation has left no package behind, so nothing is purged.
        // The purge test replaces it.
        fake->script("dpkg-query", FakeDocker::Reply().exit(1).stdErr("dpkg-query: no packages found matching docker-desktop"));
        settings = DockerSettings::defaults();
        settings.dockerPaths = {fake->path()};
        // Loopback addresses keep the health checks away from any real service.
        settings.speechHealthURL = QUrl("http://127.0.0.1:1/");
        settings.agentHealthURL = QUrl("http://127.0.0.1:1/health");
        settings.desktopInstalledPath = fake->dir() + "/opt/docker-desktop";
        settings.installerProgram = fake->addTool("pkexec");
        settings.packageQueryProgram = fake->addTool("dpkg-query");
        settings.launchProgram = fake->addTool("systemctl");
        settings.dockerDownloadSite = site->url();
        // The download site is a plain http server on this machine, and such an address is
        // accepted only with this switch.
        settings.allowLoopbackHttp = true;
        // A fixed machine name keeps the package path the same wherever the tests run.
        settings.machine = [] { return QStringLiteral("x86_64"); };
        // Docker Engine and a password agent only where a test puts them.
        settings.engineMarkers = {fake->dir() + "/docker.service"};
        settings.osReleasePath = fake->dir() + "/os-release"; // no distribution known unless a test writes one
        settings.procDir = fake->dir() + "/proc";
        package = QByteArray(3 * 1048576 + 17, 'd');
        // The package is 3 MiB and 17 bytes long, which the log gives as 3 MB.
        site->serve(kPackagePath, {200, package, -1, false});
    }

    void TearDown() override
    {
        // The order matters: pool work finishes, what it posted to the main queue is delivered
        // while the service still exists, and then the service goes. Destroying it first could
        // leave a queued callback pointing at it.
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
    }

    // Builds the service from the settings as they stand now, so a test changes them before
    // calling make or start.
    void make()
    {
        service = std::make_unique<DockerASRService>(settings, recordingHooks(written, alerts, alertAnswer, opened));
        // Log lines arrive here, while the lines for the user go through the hooks into written.
        // The two are checked apart.
        service->onLogOutput = [this](const QString &line) { logged << line; };
    }

    void start()
    {
        make();
        service->startService([this](DockerASRStatus s) { statuses << s; });
    }

    bool waitForManualAlert()
    {
        // This is real time: a download and an installer process may have to end before the alert
        // appears, hence the longer limit.
        return waitUntil([&] { return !alerts.isEmpty(); }, 10000);
    }

    // SetUp does not renew the clock, so its time and whatever is still scheduled carry over from
    // one case to the next. It is declared first and therefore destroyed last.
    FakeScheduler clock;
    std::unique_ptr<FakeDocker> fake;
    std::unique_ptr<FakeDockerDownloadSite> site;
    DockerSettings settings;
    QByteArray package;
    // Its callbacks append to the lists declared below, which are destroyed before it; TearDown
    // therefore resets it while they still exist.
    std::unique_ptr<DockerASRService> service;
    QList<DockerASRStatus> statuses;
    QStringList written, logged;
    QList<QStringList> alerts;
    // The index of the button pressed in an alert, counted from 0. The default of 1 means Later in
    // the alerts with two buttons.
    int alertAnswer = 1;
    QList<QUrl> opened;
};

TEST_F(DockerDesktopInstallerTest, DownloadsInstallsLaunchesWaitsAndStartsTheService)
{
    start();
    // The clock is not moved in this test: the installer script puts docker in place, so the first
    // look after the launch already finds it.
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && statuses.last().kind == Kind::running; }, 15000));
    EXPECT_EQ(statuses.first(), DockerASRStatus(Kind::notInstalled));
    EXPECT_EQ(statuses[1], DockerASRStatus(Kind::installingDocker));
    EXPECT_TRUE(written.contains("❌ Docker not installed"));
    EXPECT_TRUE(written.contains("📦 Auto-installing Docker Desktop..."));
    EXPECT_EQ(site->requestedPaths(), QStringList{kPackagePath});
    // Comparing the whole list fixes the order of the steps and shows that nothing else was
    // logged.
    EXPECT_EQ(logged, (QStringList{"📥 Downloading Docker Desktop for Linux (amd64)...",
                          "✅ Downloaded docker-desktop-amd64.deb (3 MB)", "📦 Installing Docker Desktop...",
                          "✅ Docker Desktop installed", "🚀 Launching Docker Desktop...", "✅ Docker Desktop is ready!"}));

    // The installer got the whole package from a private temporary folder, which is gone afterwards.
    const QString installed = readFile(fake->dir() + "/pkg-path");
    EXPECT_TRUE(installed.startsWith(QDir::tempPath() + "/")) << installed.toStdString();
    // A parent other than the shared temporary folder shows that the package lay in a folder of
    // its own.
    EXPECT_EQ(QFileInfo(installed).dir().path() == QDir::tempPath(), false);
    EXPECT_FALSE(QFileInfo::exists(installed));
    // The original has been deleted by now, so the content is compared through the copy that the
    // installer script took.
    QFile copy(fake->dir() + "/pkg-copy");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), package);
    EXPECT_EQ(fake->callsOf("pkexec").first(), (QStringList{"pkexec", "/usr/bin/apt-get", "install", "-y", installed}));
    EXPECT_EQ(fake->callsOf("systemctl").first(), (QStringList{"systemctl", "--user", "start", "docker-desktop"}));
    EXPECT_FALSE(service->isAutoInstallingDocker());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(DockerDesktopInstallerTest, InstalledDockerDesktopIsLaunchedWithoutDownloading)
{
    QDir().mkpath(settings.desktopInstalledPath);
    // Here the launch makes docker appear and not the installer, since the installation is skipped
    // when Docker Desktop's folder exists.
    fake->script("systemctl", FakeDocker::Reply().runs("mv \"$dir/docker.absent\" \"$dir/docker\""));
    start();
    ASSERT_TRUE(fake->waitForCalls("systemctl", 1));
    ASSERT_TRUE(waitUntil([&] { return logged.contains("🚀 Launching Docker Desktop..."); }));
    // docker appears only after the launch: the wait polls every 2 s.
    for (int i = 0; i < 5 && !logged.contains("✅ Docker Desktop is ready!"); ++i) {
        clock.advance(2.0);
        // A look that finds nothing yet is no failure; the loop takes the next step of 2 s, five
        // at most, and the checks below decide.
        waitUntil([&] { return logged.contains("✅ Docker Desktop is ready!"); }, 2000);
    }
    EXPECT_EQ(logged.first(), "📦 Docker Desktop found in " + settings.desktopInstalledPath + " — launching...");
    EXPECT_TRUE(site->requestedPaths().isEmpty());
    EXPECT_EQ(fake->callCount("pkexec"), 0);
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && statuses.last().kind == Kind::running; }));
}

TEST_F(DockerDesktopInstallerTest, EveryFailureEndsInTheManualInstallationAlert)
{
    struct Case {
        const char *name;
        // Runs after SetUp and before the service is made, so it may change settings as well as
        // scripts.
        std::function<void(DockerDesktopInstallerTest &)> arrange;
        // A part of the log line that must be there exactly once. The short download's text stops
        // after the colon because the details that follow are not compared.
        QString expectedLine;
        // Moves the clock where a failure comes from waiting. It is left empty for cases that fail
        // by themselves, and an empty std::function tests as false.
        std::function<void(DockerDesktopInstallerTest &)> drive;
        // Docker Desktop is in place and still awaited after the alert, as one started by hand.
        bool stillAwaited = false;
    };
    // The download cases differ in what the site serves: the short one announces 9000 bytes and
    // sends 5000, the stalled one sends 1000 and then keeps quiet. The plain http and unknown
    // machine cases change the settings instead and fail before there is an address to ask.
    const Case cases[] = {
        {"not found", [](auto &t) { t.site->serve(kPackagePath, {404, "missing", -1, false}); },
            "❌ Download failed: HTTP 404", {}},
        {"server error", [](auto &t) { t.site->serve(kPackagePath, {503, "", -1, false}); },
            "❌ Download failed: HTTP 503", {}},
        {"short download", [](auto &t) { t.site->serve(kPackagePath, {200, QByteArray(5000, 'x'), 9000, false}); },
            "❌ Download failed: ", {}},
        {"empty download", [](auto &t) { t.site->serve(kPackagePath, {200, "", -1, false}); },
            "❌ Download returned no file", {}},
        {"plain http elsewhere", [](auto &t) { t.settings.allowLoopbackHttp = false; }, "❌ Invalid download URL", {}},
        {"unknown machine", [](auto &t) { t.settings.machine = [] { return QStringLiteral("riscv64"); }; },
            "❌ Docker Desktop is not available for this machine (riscv64)", {}},
        {"stalled download",
            [](auto &t) { t.site->serve(kPackagePath, {200, QByteArray(1000, 'x'), 9000, true}); },
            "❌ Download failed: No data received for 120 s",
            [](auto &t) {
                // The request must be under way and its queued events handled before the clock
                // jumps, or the idle time-out might not be running yet.
                ASSERT_TRUE(waitUntil([&] { return t.site->requestedPaths().size() == 1; }));
                drainMainQueue();
                t.clock.advance(t.settings.installerIdleTimeout);
            }},
        {"installer fails",
            [](auto &t) { t.fake->script("pkexec", FakeDocker::Reply().exit(100).stdErr("E: Sub-process /usr/bin/dpkg returned an error code (1)\n")); },
            "❌ Installation failed: E: Sub-process /usr/bin/dpkg returned an error code (1)", {}},
        {"installer hangs", [](auto &t) { t.fake->script("pkexec", FakeDocker::Reply().hangs()); },
            "❌ Installation failed: The command timed out after 1800 s and was stopped",
            [](auto &t) {
                // The time-out belongs to the running command, so the clock may jump only after
                // the installer was called.
                ASSERT_TRUE(t.fake->waitForCalls("pkexec", 1, 10000));
                t.clock.advance(t.settings.installTimeout);
            }},
        {"docker never appears",
            [](auto &t) { t.fake->script("pkexec", FakeDocker::Reply()); },
            "⚠️ Docker taking too long to start",
            [](auto &t) {
                // The installer script of this case succeeds without putting docker in place, so
                // the launch is reached and the wait that follows finds nothing.
                ASSERT_TRUE(t.fake->waitForCalls("systemctl", 1, 10000));
                ASSERT_TRUE(waitForRetry(t.clock));
                // Looks 2 s apart for 2 minutes, with a progress line every fifth.
                t.clock.advance(120.0);
                // At 120 s the wait is not over yet; the alert comes with the next step of 2 s.
                EXPECT_TRUE(t.alerts.isEmpty());
                t.clock.advance(2.0);
                QStringList progress;
                // Every fifth look tells the time passed: n = 5 gives 10 s and n = 60 gives 120 s,
                // twelve lines in all.
                for (int n = 5; n <= 60; n += 5)
                    progress << QStringLiteral("⏳ Waiting for Docker Desktop to initialize... (%1s)").arg(2 * n);
                EXPECT_EQ(t.logged.filter("⏳"), progress);
            },
            true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so a case starts by taking down what is there. The
        // lists are cleared after that, because TearDown still delivers queued callbacks that may
        // add to them.
        TearDown();
        statuses.clear();
        written.clear();
        logged.clear();
        alerts.clear();
        opened.clear();
        SetUp();
        c.arrange(*this);
        // Button 0 is Download Docker, which is why the download page is expected among the opened
        // addresses.
        alertAnswer = 0;
        start();
        if (c.drive)
            c.drive(*this);
        ASSERT_TRUE(waitForManualAlert());
        drainMainQueue();
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(alerts.first(), kManualAlert);
        EXPECT_TRUE(logged.filter(c.expectedLine).size() == 1) << logged.join(" / ").toStdString();
        EXPECT_FALSE(service->isAutoInstallingDocker());
        EXPECT_EQ(opened, QList<QUrl>{QUrl("https://www.docker.com/products/docker-desktop/")});
        // There was no docker command to ask up to here, so no docker info may have run.
        EXPECT_EQ(fake->callCount("info"), 0);
        if (!c.stillAwaited) {
            // The status stays where the installation left it.
            EXPECT_EQ(statuses.last(), DockerASRStatus(Kind::installingDocker));
            continue;
        }
        // Said on the loading screen, with what to do; once docker answers, the service goes on.
        EXPECT_EQ(statuses.last().kind, Kind::dockerStopped);
        EXPECT_TRUE(statuses.last().message.startsWith("Docker did not answer for 2 minutes.")) << statuses.last().message.toStdString();
        ASSERT_TRUE(waitForSlowRetry(clock));
        // This stands for the user getting Docker going by hand; the look 10 s later finds it
        // without a second alert.
        fake->install();
        clock.advance(10.0);
        ASSERT_TRUE(waitUntil([&] { return statuses.last().kind == Kind::running; })) << kinds(statuses).toStdString();
        EXPECT_EQ(alerts.size(), 1);
    }
}

TEST_F(DockerDesktopInstallerTest, FailedInstallPurgesAHalfInstalledPackage)
{
    fake->script("pkexec", FakeDocker::Reply().exit(100).stdErr("E: broken\n"), 1);
    // A half-configured package is what dpkg leaves when an installation breaks off, and this
    // answer is what leads to the purge.
    fake->script("dpkg-query", FakeDocker::Reply().stdOut("install ok half-configured"));
    start();
    ASSERT_TRUE(waitForManualAlert());
    const QList<QStringList> calls = fake->callsOf("pkexec");
    // The first call is the installation that failed, the second the purge.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1], (QStringList{"pkexec", "/usr/bin/dpkg", "--purge", "docker-desktop"}));
    // The query asks for the status field of the one package and nothing else.
    EXPECT_EQ(fake->callsOf("dpkg-query").first(), (QStringList{"dpkg-query", "-W", "-f=${Status}", "docker-desktop"}));
    EXPECT_TRUE(logged.contains("🧹 Removing the incomplete Docker Desktop installation..."));
    EXPECT_LT(logged.indexOf("🧹 Removing the incomplete Docker Desktop installation..."), logged.size());
    EXPECT_FALSE(QFileInfo::exists(readFile(fake->dir() + "/pkg-path")));
    // "Later" opens nothing.
    EXPECT_EQ(alerts.first(), kManualAlert);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DockerDesktopInstallerTest, SecondStartDuringAnInstallationDoesNotInstallTwice)
{
    // A hanging installer keeps the first installation open while the second start comes in.
    fake->script("pkexec", FakeDocker::Reply().hangs());
    start();
    ASSERT_TRUE(fake->waitForCalls("pkexec", 1, 10000));
    QList<DockerASRStatus> second;
    service->startService([&](DockerASRStatus s) { second << s; });
    drainMainQueue();
    // The second caller learns that Docker is missing but gets no installingDocker, as it sets off
    // no installation of its own.
    EXPECT_EQ(second, QList<DockerASRStatus>{DockerASRStatus(Kind::notInstalled)});
    EXPECT_EQ(site->requestedPaths().size(), 1);
    EXPECT_TRUE(service->isAutoInstallingDocker());
    // The time-out stops the hanging installer, so the first installation ends in its alert. The
    // count after it shows that the second start was not merely put off.
    clock.advance(settings.installTimeout);
    ASSERT_TRUE(waitForManualAlert());
    EXPECT_EQ(fake->callCount("pkexec"), 1);
}

TEST_F(DockerDesktopInstallerTest, InstallerAddressesFollowTheMachine)
{
    make();
    struct Case {
        QString machine;
        // An empty architecture means that there is no package for the machine.
        QString arch;
    };
    for (const Case &c : {Case{"x86_64", "amd64"}, Case{"aarch64", "arm64"}, Case{"arm64", "arm64"}, Case{"i686", ""}})
        EXPECT_EQ(DockerSettings::debianArchitecture(c.machine), c.arch) << c.machine.toStdString();
    EXPECT_EQ(DockerPackageInstaller::packageURL(settings, "arm64").path(), "/linux/main/arm64/docker-desktop-arm64.deb");
    struct UrlCase {
        QString url;
        bool allowLoopbackHttp;
        bool ok;
    };
    const UrlCase urls[] = {
        {"https://desktop.docker.com/x.deb", false, true},
        {"http://desktop.docker.com/x.deb", false, false},
        {"http://desktop.docker.com/x.deb", true, false},
        {"http://127.0.0.1:8080/x.deb", true, true},
        {"http://127.0.0.1:8080/x.deb", false, false},
        {"ftp://127.0.0.1/x.deb", true, false},
    };
    for (const UrlCase &u : urls)
        EXPECT_EQ(DockerPackageInstaller::isAcceptableDownloadURL(QUrl(u.url), u.allowLoopbackHttp), u.ok)
            << u.url.toStdString();
}

TEST_F(DockerDesktopInstallerTest, DaemonWaitRestartsTheServiceOnceDockerAnswers)
{
    fake->install();
    // The docker command is there but its daemon does not answer, so the service goes to the alert
    // and the wait instead of the download.
    fake->setState("daemon", "down");
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is there, stopped
    alertAnswer = 0;
    start();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 3 && fake->callCount("systemctl") == 1; }));
    EXPECT_EQ(statuses.last(), DockerASRStatus::makeAwaiting(Kind::dockerStopped, kDesktopStarting));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0], "Start Docker Desktop");
    // The first check follows at once, then one every 2 s; the daemon answers at the third.
    ASSERT_TRUE(fake->waitForCalls("info", 2));
    ASSERT_TRUE(waitForRetry(clock));
    clock.advance(2.0);
    ASSERT_TRUE(fake->waitForCalls("info", 3));
    ASSERT_TRUE(waitForRetry(clock));
    // A scheduled retry shows that the third look has ended, so the changed state can only be seen
    // by the next one.
    fake->setState("daemon", "up");
    clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && statuses.last().kind == Kind::running; }));
    EXPECT_TRUE(written.contains("✅ Docker daemon is now running"));
    // dockerStopped comes twice: first plain, when the daemon is found stopped, then with the
    // message once the wait begins. The second containerStarting shows that the start sequence ran
    // again from the top.
    EXPECT_EQ(kinds(statuses), "containerStarting,dockerStopped,dockerStopped(" + kDesktopStarting
                                   + "),containerStarting,running");
}

// Whatever the user answers Docker Desktop's alert, the daemon is awaited with what to do on the
// status, looked at every 2 s, and the service goes on by itself once it answers.
TEST_F(DockerDesktopInstallerTest, DockerDesktopsAlertEitherWayAwaitsTheDaemonAndGoesOnByItself)
{
    // launches is the number of systemctl calls expected: Open Docker starts Docker Desktop once
    // and Later leaves it alone. The wait that follows is the same for both.
    const struct {
        const char *name;
        int answer;
        int launches;
        QString whatToDo;
    } cases[] = {
        {"Open Docker", 0, 1, kDesktopStarting},
        {"Later", 1, 0, kDesktopNotRunning},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake->install();
        // The start sequence's look and three of the wait's fail; the fifth finds the daemon.
        fake->daemonUpAtCheck(5);
        QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is there, stopped
        alertAnswer = c.answer;
        alerts.clear();
        statuses.clear();
        start();
        // A status with a message is the sign that the alert has been answered and the wait has
        // begun.
        ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && !statuses.last().message.isEmpty(); }));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0][0] + "|" + alerts[0][2], "Start Docker Desktop|Open Docker|Later");
        EXPECT_EQ(statuses.last(), DockerASRStatus::makeAwaiting(Kind::dockerStopped, c.whatToDo));
        // Looks 2 to 4 fail. The step after look 4 brings on the fifth, which finds the daemon.
        for (int look = 2; look <= 4; ++look) {
            ASSERT_TRUE(fake->waitForCalls("info", look)) << look;
            ASSERT_TRUE(waitForRetry(clock)) << look;
            clock.advance(2.0);
        }
        ASSERT_TRUE(waitUntil([&] { return statuses.last().kind == Kind::running; })) << kinds(statuses).toStdString();
        EXPECT_TRUE(written.contains("✅ Docker daemon is now running"));
        EXPECT_EQ(fake->callCount("systemctl"), c.launches);
        EXPECT_EQ(alerts.size(), 1) << "nothing is asked again";
        TearDown();
    }
}

// Two minutes are two minutes by the clock, also when every look takes its time; then the looks
// go on every 10 s.
TEST_F(DockerDesktopInstallerTest, DaemonWaitSlowsDownAfterTwoMinutesByTheClockHoweverLongEachLookTakes)
{
    fake->install();
    fake->setState("daemon", "down");
    QDir().mkpath(settings.desktopInstalledPath);
    alertAnswer = 0;
    start();
    ASSERT_TRUE(fake->waitForCalls("info", 2));
    // 10 s from one look to the next: 2 s of waiting and 8 s the look took.
    const QString slowed = "⚠️ Docker daemon not ready after 2 minutes; still looking every 10 s";
    // The 13 looks of the first two minutes need far fewer than 70 turns; the limit ends the loop
    // if the slower pace is never announced.
    for (int turn = 0; turn < 70 && !written.contains(slowed); ++turn) {
        // A turn is over when the pending look has ended, seen either by its retry being scheduled
        // or by the slowed line. Jumping earlier would count the same look's time twice.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            const double due = clock.nextDue();
            return written.contains(slowed) || (due >= 0 && due <= 2.0 + 1e-9);
        }));
        if (!written.contains(slowed))
            clock.advance(10.0);
    }
    ASSERT_TRUE(waitUntil([&] { return written.contains(slowed); }));
    ASSERT_TRUE(waitUntil([&] { return statuses.last().message.startsWith("Docker did not answer"); }));
    // The start sequence's look, then the wait's at 0, 10, ... 120 s.
    EXPECT_EQ(fake->callCount("info"), 1 + 13);
    // The message keeps what to do after the new opening, so the user still sees it while the wait
    // goes on.
    EXPECT_EQ(statuses.last().message, "Docker did not answer for 2 minutes. " + kDesktopStarting);
    // The next look is due (10 s after the 2 minutes ended, part of which the last advance took).
    ASSERT_TRUE(waitUntil([&] {
        const double due = clock.nextDue();
        return due > 0 && due <= 10.0 + 1e-9;
    }));
    // Advances by exactly what is left until the next look, as the last jump of 10 s already took
    // part of the interval.
    clock.advance(clock.nextDue());
    ASSERT_TRUE(fake->waitForCalls("info", 1 + 14)) << "still looking";
    EXPECT_EQ(written.count(slowed), 1) << "told once";
}
TEST_F(DockerDesktopInstallerTest, AStoppedEngineOrARefusedSocketIsToldAsItIs)
{
    struct Case {
        const char *name;
        // Whether a password agent runs for this user. Without one pkexec could not ask for the
        // password, so the alert offers no start button.
        bool agent;
        QString error;
        int answer;
        QString alert; // title|buttons
        // How often pkexec is expected to be called: once when Start Docker was pressed, otherwise
        // not at all.
        int engineStarts;
    };
    const QString noDaemon = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock";
    const Case cases[] = {
        {"engine with an agent, started", true, noDaemon, 0, "Start Docker Engine|Start Docker|Later", 1},
        {"engine with an agent, later", true, noDaemon, 1, "Start Docker Engine|Start Docker|Later", 0},
        {"engine without an agent", false, noDaemon, 0, "Start Docker Engine|OK", 0},
        {"refused socket", true, refused, 0, "Docker needs your permission|OK", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake->install();
        // The empty file is the Engine's marker from the settings, so the daemon check sees an
        // installed Engine.
        QFile(fake->dir() + "/docker.service").open(QIODevice::WriteOnly);
        fake->addProcess(c.agent ? "polkit-kde-auth" : "bash", 9);
        // The scripted answer replaces the fake's own, so the daemon stays unusable even after the
        // Engine was started.
        fake->script("info", FakeDocker::Reply().exit(1).stdErr(c.error));
        // SetUp's script would try to put docker in place; here pkexec only has to succeed.
        fake->script("pkexec", FakeDocker::Reply());
        alertAnswer = c.answer;
        alerts.clear();
        statuses.clear();
        start();
        ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts[0][0] + "|" + alerts[0][2], c.alert);
        if (c.engineStarts) {
            ASSERT_TRUE(fake->waitForCalls("pkexec", 1));
            EXPECT_EQ(fake->callsOf("pkexec").first(), (QStringList{"pkexec", "/usr/bin/systemctl", "start", "docker"}));
            // Then the daemon is awaited as after Docker Desktop's start.
            ASSERT_TRUE(fake->waitForCalls("info", 2));
        }
        // What is still queued is delivered first, so that a start asked for late would be counted
        // too.
        drainMainQueue();
        EXPECT_EQ(fake->callCount("pkexec"), c.engineStarts);
        EXPECT_EQ(fake->callCount("systemctl"), 0) << "Docker Desktop is not started";
        // value(1) gives a default status when there is no second one, so the check fails instead
        // of reading past the end.
        EXPECT_EQ(statuses.value(1), DockerASRStatus(Kind::dockerStopped));
        TearDown();
    }
}

// Looked at every 2 s for 2 minutes (61 looks), then every 10 s: a daemon that answers at 150 s is
// found and the service goes on by itself, as the status said.
TEST_F(DockerDesktopInstallerTest, DaemonWaitKeepsLookingAfterTwoMinutesAndGoesOnWhenTheDaemonAnswers)
{
    fake->install();
    fake->setState("daemon", "down");
    QDir().mkpath(settings.desktopInstalledPath); // Docker Desktop is there, stopped
    alertAnswer = 0;
    start();
    ASSERT_TRUE(fake->waitForCalls("info", 2));
    // Call 2 is the wait's look at 0 s and call 62 the one at 120 s. The 61 steps of 2 s therefore
    // end at 122 s, where the wait changes to the slower pace.
    for (int check = 2; check <= 62; ++check) {
        ASSERT_TRUE(fake->waitForCalls("info", check)) << check;
        ASSERT_TRUE(waitForRetry(clock));
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitUntil([&] { return written.contains("⚠️ Docker daemon not ready after 2 minutes; still looking every 10 s"); }));
    // One check by the start sequence, 61 by the wait.
    EXPECT_EQ(fake->callCount("info"), 62);
    ASSERT_TRUE(waitUntil([&] { return statuses.last().message.startsWith("Docker did not answer"); }));
    EXPECT_EQ(statuses.last(), DockerASRStatus::makeAwaiting(Kind::dockerStopped,
                                   "Docker did not answer for 2 minutes. " + kDesktopStarting));
    // 122 s: the next look is 10 s away, and the one after that.
    for (int check = 63; check <= 64; ++check) {
        ASSERT_TRUE(waitForSlowRetry(clock)) << check;
        clock.advance(10.0);
        ASSERT_TRUE(fake->waitForCalls("info", check)) << check;
    }
    // The daemon answers at 150 s, once the look at 142 s has ended (on a busy machine that look
    // may still be starting): the look at 152 s finds it.
    ASSERT_TRUE(waitForSlowRetry(clock));
    // This is checked before the daemon comes up, so the running status below can only come from
    // the last look.
    EXPECT_NE(statuses.last().kind, Kind::running);
    fake->setState("daemon", "up");
    clock.advance(10.0);
    ASSERT_TRUE(waitUntil([&] { return statuses.last().kind == Kind::running; })) << kinds(statuses).toStdString();
    EXPECT_TRUE(written.contains("✅ Docker daemon is now running"));
    // The one alert is from the start; neither the slower pace nor the daemon's answer brought up
    // another.
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(DockerDesktopInstallerTest, WithoutARuntimeDockerEngineIsOfferedBesideDockerDesktop)
{
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    const QString noDaemon = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
    struct Case {
        const char *name;
        bool client;          // the docker command is there
        QByteArray osRelease; // empty: none
        bool agent;
        // What a number means depends on the buttons offered: 0 is Docker Engine with an agent,
        // but Docker Desktop without one, because the Engine's button is then missing.
        int answer;
        QString alert;        // title|buttons; empty: the Docker Desktop installation starts at once
        bool engineInstalled; // pkexec apt-get install -y docker.io ran
        bool desktopDownload;
    };
    const Case cases[] = {
        {"client only, Debian, agent, engine", true, debian, true, 0,
            "Install Docker|Install Docker Engine|Install Docker Desktop|Later", true, false},
        {"client only, Debian, agent, desktop", true, debian, true, 1,
            "Install Docker|Install Docker Engine|Install Docker Desktop|Later", false, true},
        {"client only, Debian, agent, later", true, debian, true, 2,
            "Install Docker|Install Docker Engine|Install Docker Desktop|Later", false, false},
        {"client only, Debian, no agent", true, debian, false, 0, "Install Docker|Install Docker Desktop|Later", false, true},
        {"nothing, Debian, agent, engine", false, debian, true, 0,
            "Install Docker|Install Docker Engine|Install Docker Desktop|Later", true, false},
        {"client only, unknown distribution", true, {}, true, 0, "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.client)
            fake->install();
        else
            fake->uninstall();
        // Without this file no package is known for the distribution, so there is nothing to
        // choose between and the download of Docker Desktop starts without an alert.
        if (!c.osRelease.isEmpty())
            fake->setOsRelease(c.osRelease);
        // The system's polkitd is present in all cases and is no password agent, so the process
        // added after it decides alone.
        fake->addProcess("polkitd", 8, true);
        if (c.agent)
            fake->addProcess("xfce-polkit", 9);
        fake->script("info", FakeDocker::Reply().exit(1).stdErr(noDaemon));
        // The package manager puts the Engine and its client in place.
        fake->script("pkexec", FakeDocker::Reply().runs("touch \"$dir/docker.service\"; [ -e \"$dir/docker.absent\" ] && "
                                                        "mv \"$dir/docker.absent\" \"$dir/docker\"; true"));
        alertAnswer = c.answer;
        alerts.clear();
        start();
        if (c.alert.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !site->requestedPaths().isEmpty(); }));
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
            EXPECT_EQ(alerts[0][0] + "|" + alerts[0][2], c.alert);
            // The alert names the distribution and the command in full, also where the Engine's
            // button is missing, so that the user can install it by hand.
            EXPECT_TRUE(alerts[0][1].contains("Debian GNU/Linux 12 (bookworm)")) << alerts[0][1].toStdString();
            EXPECT_TRUE(alerts[0][1].contains("sudo apt-get install -y docker.io")) << alerts[0][1].toStdString();
        }
        if (c.engineInstalled) {
            ASSERT_TRUE(fake->waitForCalls("pkexec", 1));
            EXPECT_EQ(fake->callsOf("pkexec").first(), (QStringList{"pkexec", "/usr/bin/apt-get", "install", "-y", "docker.io"}));
            // The service starts over and now finds the Engine (stopped here).
            ASSERT_TRUE(waitUntil([&] { return alerts.size() >= 2; }));
            // info is still scripted to fail, so the new start finds an installed Engine that does
            // not answer and offers to start it.
            EXPECT_EQ(alerts[1][0], "Start Docker Engine");
            EXPECT_TRUE(written.contains("✅ Docker Engine installed"));
        }
        if (c.desktopDownload) {
            ASSERT_TRUE(waitUntil([&] { return !site->requestedPaths().isEmpty(); }));
        }
        drainMainQueue();
        // pkexec is also used for the Docker Desktop package and for starting the Engine, so the
        // calls are searched for docker.io instead of counted.
        bool engineCommand = false;
        for (const QStringList &call : fake->callsOf("pkexec"))
            engineCommand = engineCommand || call.contains("docker.io");
        EXPECT_EQ(engineCommand, c.engineInstalled);
        EXPECT_EQ(!site->requestedPaths().isEmpty(), c.desktopDownload);
        if (!c.desktopDownload) {
            EXPECT_EQ(fake->callCount("systemctl"), 0) << "no Docker Desktop to launch";
        }
        TearDown();
    }
}

// After an alert that leaves starting or installing Docker to the user, the daemon is awaited as after
// Docker Desktop's start, with the status telling what to do; the service starts once docker answers.
TEST_F(DockerDesktopInstallerTest, DockerStartedOrInstalledByHandIsAwaitedAndTheServiceGoesOn)
{
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    const QString noDaemon = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock";
    struct Case {
        const char *name;
        // client is the docker command, engine the Engine's marker file and agent a password agent
        // of this user.
        bool client, engine, agent;
        QString error;
        int answer;
        QString alert; // title|buttons
        // The kind follows the docker command: without it the wait runs under notInstalled,
        // otherwise under dockerStopped.
        Kind kind;
        QString whatToDo; // in the status's message
    };
    // The answers pick the button that leaves the work to the user: OK is 0, and Later is 1 or 2
    // depending on the buttons before it.
    const Case cases[] = {
        {"engine without an agent, OK", true, true, false, noDaemon, 0, "Start Docker Engine|OK", Kind::dockerStopped,
            "sudo systemctl start docker"},
        {"engine with an agent, later", true, true, true, noDaemon, 1, "Start Docker Engine|Start Docker|Later",
            Kind::dockerStopped, "sudo systemctl start docker"},
        {"refused socket, OK", true, true, true, refused, 0, "Docker needs your permission|OK", Kind::dockerStopped,
            "sudo usermod -aG docker $USER"},
        {"client only, later", true, false, true, noDaemon, 2,
            "Install Docker|Install Docker Engine|Install Docker Desktop|Later", Kind::dockerStopped,
            "sudo apt-get install -y docker.io"},
        {"nothing installed, later", false, false, false, noDaemon, 1, "Install Docker|Install Docker Desktop|Later",
            Kind::notInstalled, "sudo apt-get install -y docker.io"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.client)
            fake->install();
        // The distribution is known in every case, also where the Engine is already installed, so
        // the alerts follow from the installed programs and not from a missing file.
        fake->setOsRelease(debian);
        if (c.engine)
            QFile(fake->dir() + "/docker.service").open(QIODevice::WriteOnly);
        fake->addProcess(c.agent ? "polkit-kde-auth" : "bash", 9);
        fake->script("info", FakeDocker::Reply().exit(1).stdErr(c.error));
        alertAnswer = c.answer;
        alerts.clear();
        statuses.clear();
        start();
        // The message is set once the alert was answered, so the alert can be examined from here
        // on.
        ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && !statuses.last().message.isEmpty(); }));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0][0] + "|" + alerts[0][2], c.alert);
        EXPECT_EQ(statuses.last().kind, c.kind);
        EXPECT_TRUE(statuses.last().message.contains(c.whatToDo)) << statuses.last().message.toStdString();
        // Nothing yet at the next look, 2 s on.
        ASSERT_TRUE(waitForRetry(clock));
        // Counted while a retry is scheduled, thus between two looks, so the difference below
        // comes from one step of the clock.
        const int looked = fake->callCount("info");
        clock.advance(2.0);
        // The next retry is scheduled when the look has ended, so its call has been recorded
        // before the count is compared.
        ASSERT_TRUE(waitForRetry(clock));
        EXPECT_EQ(fake->callCount("info"), looked + (c.client ? 1 : 0)) << "no docker to ask before it is installed";
        // The user starts (or installs and starts) Docker: the following look finds it.
        if (!c.client)
            fake->install();
        // An empty reply exits with success, which docker info does when the daemon answers.
        fake->script("info", FakeDocker::Reply());
        clock.advance(2.0);
        ASSERT_TRUE(waitUntil([&] { return statuses.last().kind == Kind::running; }))
            << kinds(statuses).toStdString();
        EXPECT_TRUE(written.contains("✅ Docker daemon is now running"));
        EXPECT_EQ(alerts.size(), 1) << "nothing is asked again";
        // No password was asked for: both the start and the installation were left to the user.
        EXPECT_EQ(fake->callCount("pkexec"), 0);
        TearDown();
    }
}

TEST_F(DockerDesktopInstallerTest, AHandWaitThatEndsSaysSoAndCheckingAgainLooksAtOnce)
{
    fake->install();
    QFile(fake->dir() + "/docker.service").open(QIODevice::WriteOnly); // Docker Engine, stopped; no agent
    // With no agent running the alert has a single OK button, and the command to type appears in
    // the status instead.
    fake->script("info", FakeDocker::Reply().exit(1).stdErr("Cannot connect to the Docker daemon at "
                                                            "unix:///var/run/docker.sock. Is the docker daemon running?"));
    alertAnswer = 0;
    start();
    ASSERT_TRUE(fake->waitForCalls("info", 2));
    // Checking again in the middle of the wait starts it over: one look now, then one every 2 s.
    ASSERT_TRUE(waitForRetry(clock));
    // This look comes without moving the clock, even though the next one was up to 2 s away.
    service->checkDockerAgain();
    ASSERT_TRUE(fake->waitForCalls("info", 3));
    ASSERT_TRUE(waitForRetry(clock));
    clock.advance(2.0);
    ASSERT_TRUE(fake->waitForCalls("info", 4));
    ASSERT_TRUE(waitForRetry(clock));
    // Had the earlier wait gone on beside the new one, the step of 2 s would have brought two
    // looks and a count of 5.
    EXPECT_EQ(fake->callCount("info"), 4) << "the wait replaced runs alone";
    // The new wait began with call 3 at 0 s, so call 4 is its look at 2 s and call 63 the one at
    // 120 s. The last step ends at 122 s, where the slower pace begins: the two minutes were
    // counted anew.
    for (int check = 4; check <= 63; ++check) {
        ASSERT_TRUE(fake->waitForCalls("info", check)) << check;
        ASSERT_TRUE(waitForRetry(clock));
        clock.advance(2.0);
    }
    ASSERT_TRUE(waitUntil([&] { return statuses.last().message.startsWith("Docker did not answer for 2 minutes."); }));
    EXPECT_EQ(statuses.last().kind, Kind::dockerStopped);
    EXPECT_TRUE(statuses.last().message.endsWith("Start it with: sudo systemctl start docker"));
    EXPECT_TRUE(written.contains("⚠️ Docker daemon not ready after 2 minutes; still looking every 10 s"));
    drainMainQueue();
    // One look by the start sequence, one by the wait that was replaced and 61 by the new one.
    EXPECT_EQ(fake->callCount("info"), 63);
    ASSERT_TRUE(waitForSlowRetry(clock)) << "the wait goes on, more slowly";

    // Checking again looks at once and waits anew, telling what to do again.
    fake->script("info", FakeDocker::Reply());
    // The daemon answers now, and the look 10 s away is not waited for. Call 64 is this immediate
    // look; the service it restarts makes call 65.
    service->checkDockerAgain();
    ASSERT_TRUE(waitUntil([&] { return statuses.last().kind == Kind::running; })) << kinds(statuses).toStdString();
    EXPECT_EQ(fake->callCount("info"), 65) << "the look of the restarted service";
    // Told after the alert and at each check again.
    EXPECT_EQ(statuses.count(DockerASRStatus::makeAwaiting(Kind::dockerStopped,
                  "Docker Engine is not running. Start it with: sudo systemctl start docker")),
        3);
    EXPECT_EQ(alerts.size(), 1);
}

// Whatever the loading screen waits for Docker in, it keeps its word: it looks every 2 s for the
// first 2 minutes and every 10 s after that, for as long as it takes, and the service goes on by
// itself once Docker answers, also at 150 s or 170 s.
TEST_F(DockerDesktopInstallerTest, EveryWaitLooksOnPastTwoMinutesAndTheServiceGoesOnWhenDockerAnswers)
{
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock";
    struct State {
        const char *name;
        // Puts the machine into the state before the service starts; answer later changes just
        // what makes Docker respond.
        std::function<void(DockerDesktopInstallerTest &)> arrange;
        // The button that leads into the wait: 0 starts Docker Desktop or confirms a lone OK, 1 is
        // Later.
        int alertAnswer;
        std::function<bool(DockerDesktopInstallerTest &)> waiting; // the wait has begun
        std::function<void(DockerDesktopInstallerTest &)> answer;
    };
    // Serves the states that reach the wait through an alert, where the status carries a message.
    // The first state has no such alert and is recognised by its launch line in the log.
    auto awaited = [](DockerDesktopInstallerTest &t) { return !t.statuses.isEmpty() && !t.statuses.last().message.isEmpty(); };
    auto daemonUp = [](DockerDesktopInstallerTest &t) { t.fake->setState("daemon", "up"); };
    auto desktopStopped = [](DockerDesktopInstallerTest &t) {
        t.fake->install();
        t.fake->setState("daemon", "down");
        QDir().mkpath(t.settings.desktopInstalledPath);
    };
    // The states cover the ways into a wait: after an installation, after an alert that starts
    // something, and after one that leaves it to the user. Only the last state begins and stays
    // without a docker command until the answer.
    const State states[] = {
        {"Docker Desktop installed, slow to start",
            [](auto &t) { t.fake->setState("daemon", "down"); }, 0,
            [](auto &t) { return t.logged.contains("🚀 Launching Docker Desktop..."); }, daemonUp},
        {"Docker Desktop started from the alert", desktopStopped, 0, awaited, daemonUp},
        {"Docker Desktop left to the user", desktopStopped, 1, awaited, daemonUp},
        {"Docker Engine stopped",
            [](auto &t) {
                t.fake->install();
                t.fake->setState("daemon", "down");
                QFile(t.fake->dir() + "/docker.service").open(QIODevice::WriteOnly);
            },
            0, awaited, daemonUp},
        {"the socket refused",
            [&refused](auto &t) {
                t.fake->install();
                QFile(t.fake->dir() + "/docker.service").open(QIODevice::WriteOnly);
                // The scripted refusal takes the place of the daemon's state, so the answer of
                // this case is to remove the script again.
                t.fake->script("info", FakeDocker::Reply().exit(1).stdErr(refused));
            },
            0, awaited, [](auto &t) { t.fake->unscript("info"); }},
        {"a lone docker client, installed later",
            [&debian](auto &t) {
                t.fake->install();
                t.fake->setState("daemon", "down");
                t.fake->setOsRelease(debian);
            },
            1, awaited, daemonUp},
        {"nothing installed, installed later",
            [&debian](auto &t) {
                t.fake->setState("daemon", "down");
                t.fake->setOsRelease(debian);
            },
            1, awaited,
            [](auto &t) {
                // The command and its daemon come together, as after an installation by hand that
                // was also started.
                t.fake->install();
                t.fake->setState("daemon", "up");
            }},
    };
    for (const State &state : states) {
        // Both times lie past the change to the slower pace at 122 s. In the daemon wait the looks
        // then fall at 132, 142, 152 s and so on, so an answer at 150 s is found at 152 s and one
        // at 170 s at 172 s.
        for (const double answersAt : {150.0, 170.0}) {
            SCOPED_TRACE(std::string(state.name) + ", Docker answers at " + std::to_string(int(answersAt)) + " s");
            // The old service is taken down before the clock is moved, so that it does not go on
            // looking while the leftovers run out.
            TearDown();
            // What an earlier run left on the clock has fired before this one starts.
            clock.advance(2 * DockerWait::firstMinutes);
            statuses.clear();
            written.clear();
            logged.clear();
            alerts.clear();
            SetUp();
            state.arrange(*this);
            alertAnswer = state.alertAnswer;
            start();
            ASSERT_TRUE(waitUntil([&] { return state.waiting(*this); })) << kinds(statuses).toStdString();
            // Every state is walked, also after one failed.
            if (!stepDockerWait(clock, answersAt, [&] { state.answer(*this); },
                    [&] { return !statuses.isEmpty() && statuses.last().kind == Kind::running; },
                    [&] { return kinds(statuses) + "\n" + written.join('\n') + "\n" + logged.join('\n'); }))
                continue;
            EXPECT_EQ(written.count("⚠️ Docker daemon not ready after 2 minutes; still looking every 10 s"), 1) << "told once";
            // No look after the service went on.
            const int info = fake->callCount("info");
            clock.advance(DockerWait::slowLookInterval);
            drainMainQueue();
            EXPECT_EQ(fake->callCount("info"), info);
        }
    }
}
