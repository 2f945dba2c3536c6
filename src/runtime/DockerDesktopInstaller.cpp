/*
 * Leads the user from a missing or silent Docker to a started service. The prompts show alerts or
 * begin an installation, and the waits look for the daemon through m_wait until it answers, then
 * start the service if a status callback is set. m_isAutoInstallingDocker keeps a second
 * installation from starting. m_handWait holds the status kind and advice while the user is
 * expected to act, and a slow wait only changes the text shown.
 */
#include "runtime/DockerDesktopInstaller.h"

#include "runtime/DockerASRService.h"
#include "runtime/DockerPackageInstaller.h"

#include <QFileInfo>

DockerDesktopInstaller::DockerDesktopInstaller(DockerASRService &service)
    : m_service(service)
{
}

// Defined here, where DockerPackageInstaller is a complete type, so that m_package can delete it.
DockerDesktopInstaller::~DockerDesktopInstaller() = default;

void DockerDesktopInstaller::log(const QString &line)
{
    m_service.log(line);
}

// Ends an automatic installation. The flag is cleared before the alert, so checkDockerAgain() and
// the install prompts are no longer turned away from then on. An empty line logs nothing.
void DockerDesktopInstaller::giveUp(const QString &line)
{
    if (!line.isEmpty())
        log(line);
    m_isAutoInstallingDocker = false;
    // A package kept for a manual installation is not needed: the alert sends the user to the web site.
    if (m_package)
        m_package->removePackage();
    fallbackToManualInstall();
}

// Goes from an installed Docker Desktop straight to the launch, or else through download,
// installation and launch. The flag stays set until the daemon answers or giveUp() runs, so a
// further call in between returns at once.
void DockerDesktopInstaller::promptInstallDocker()
{
    if (m_isAutoInstallingDocker)
        return;
    m_isAutoInstallingDocker = true;
    m_service.write(QStringLiteral("📦 Auto-installing Docker Desktop..."));
    m_service.updateStatus(DockerASRStatus::installingDocker);

    const DockerSettings &s = m_service.settings();
    if (!s.desktopInstalledPath.isEmpty() && QFileInfo::exists(s.desktopInstalledPath)) {
        log(QStringLiteral("📦 Docker Desktop found in %1 — launching...").arg(s.desktopInstalledPath));
        launchDockerDesktop();
        waitForDockerAfterAutoInstall();
        return;
    }

    DockerPackageInstaller::Reports reports;
    reports.log = [this](const QString &line) { log(line); };
    reports.downloading = [this](const QString &arch) {
        log(QStringLiteral("📥 Downloading Docker Desktop for Linux (%1)...").arg(arch));
    };
    reports.downloaded = [this](const QString &packagePath) { installPackage(packagePath); };
    reports.finished = [this](DockerPackageInstaller::Outcome outcome, const QString &) {
        if (outcome == DockerPackageInstaller::Outcome::installed) {
            launchDockerDesktop();
            waitForDockerAfterAutoInstall();
            return;
        }
        giveUp({});
    };
    m_package = std::make_unique<DockerPackageInstaller>(m_service, std::move(reports));
    m_package->downloadPackage();
}

void DockerDesktopInstaller::installPackage(const QString &packagePath)
{
    log(QStringLiteral("📦 Installing Docker Desktop..."));
    if (m_package)
        m_package->installPackage(packagePath);
}

// An exit code of 0 means only that the launch command succeeded; whether the daemon answers is
// left to the wait. onFailed may be empty, as in the automatic installation, where a failed launch
// is noted and the wait goes on.
void DockerDesktopInstaller::launchDockerDesktop(std::function<void(const QString &error)> onFailed)
{
    const DockerSettings &s = m_service.settings();
    log(QStringLiteral("🚀 Launching Docker Desktop..."));
    m_service.runCommand(s.launchProgram, s.launchArguments,
        m_service.bind([this, onFailed = std::move(onFailed)](int exitCode, const QString &, const QString &error) {
            if (exitCode == 0)
                return;
            m_service.write(QStringLiteral("⚠️ Could not launch Docker Desktop: ") + error.trimmed());
            if (onFailed)
                onFailed(error);
        }),
        s.launchTimeout);
}

// Ends without a full stop, as promptStartDocker() appends "; ..." to the text. An error whose
// first line is "Unit not found." gives "Docker Desktop could not be started: Unit not found."
// followed by the advice.
QString DockerDesktopInstaller::launchFailureText(const QString &error)
{
    // systemctl's first line says what went wrong; the rest points at its status and journal.
    QString why = error.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    // Keeps the reason within 200 characters: 250 become 199 and an ellipsis, while exactly 200
    // stay whole.
    if (why.size() > 200)
        why = why.left(199) + QChar(0x2026);
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return (why.isEmpty() ? QStringLiteral("Docker Desktop could not be started.")
                          : QStringLiteral("Docker Desktop could not be started: %1.").arg(why))
        + QStringLiteral(" Start Docker Desktop from the applications menu (why it failed: systemctl --user status "
                         "docker-desktop)");
}

// Makes one look at the daemon for DockerWait, answered through done. A missing docker answers
// false without the daemon being asked.
DockerWait::Look DockerDesktopInstaller::daemonLook()
{
    return [this](std::function<void(bool)> done) {
        // Installed by hand, docker may not be there yet.
        if (!m_service.isDockerInstalled()) {
            done(false);
            return;
        }
        m_service.checkDockerDaemon(m_service.bind(std::move(done)));
    };
}

// Waits with the installation flag still set. A hand wait left from before is dropped first, so
// its advice is not shown for this one.
void DockerDesktopInstaller::waitForDockerAfterAutoInstall()
{
    m_handWait.reset();
    m_wait.start({daemonLook(),
                     [this] {
                         log(QStringLiteral("✅ Docker Desktop is ready!"));
                         m_isAutoInstallingDocker = false;
                         if (auto callback = m_service.statusCallback())
                             m_service.startService(callback);
                     },
                     // The installation is given up on; Docker Desktop is still awaited, as one started by hand.
                     [this] {
                         // giveUp() shows its alert before m_handWait is set;
                         // tellDaemonWaitSlowed() must come last, as it puts the new advice in the
                         // status.
                         giveUp(QStringLiteral("⚠️ Docker taking too long to start"));
                         m_handWait = HandWait{DockerASRStatus::dockerStopped,
                             QStringLiteral("Docker Desktop did not start. Start Docker Desktop from the applications menu; "
                                            "Quovell goes on by itself once it answers."),
                             ++m_handWaits};
                         tellDaemonWaitSlowed();
                     },
                     [this](int looks) {
                         // Reports at looks 5, 10, 15 and so on until the wait slows down; look 0
                         // is excluded by itself, as 0 % 5 is also 0.
                         if (looks > 0 && looks % 5 == 0 && !m_wait.isSlowed())
                             log(QStringLiteral("⏳ Waiting for Docker Desktop to initialize... (%1s)")
                                     .arg(looks * int(DockerWait::lookInterval)));
                     }},
        DockerWait::First::now);
}

void DockerDesktopInstaller::fallbackToManualInstall()
{
    const int choice = m_service.showAlert(QStringLiteral("Docker Installation"),
        QStringLiteral("Automatic installation couldn't complete. Please download Docker Desktop manually and restart "
                       "Quovell."),
        {QStringLiteral("Download Docker"), QStringLiteral("Later")});
    if (choice == 0)
        m_service.openURL(m_service.dockerDownloadURL());
}

// Either choice starts a wait by hand, so the daemon is noticed however it is started; "Open
// Docker" also launches it.
void DockerDesktopInstaller::promptStartDocker()
{
    const int choice = m_service.showAlert(QStringLiteral("Start Docker Desktop"),
        QStringLiteral("Docker Desktop needs to be running for speech recognition.\n\nPlease start Docker Desktop and "
                       "wait until its icon appears in the tray."),
        {QStringLiteral("Open Docker"), QStringLiteral("Later")});
    if (choice != 0) {
        waitForDockerByHand(DockerASRStatus::dockerStopped,
            QStringLiteral("Docker Desktop is not running. Start Docker Desktop; Quovell goes on by itself once it "
                           "answers."));
        return;
    }
    // The wait must begin before the launch: it sets m_handWait, whose serial the callback
    // captures.
    waitForDockerByHand(DockerASRStatus::dockerStopped,
        QStringLiteral("Starting Docker Desktop. Quovell goes on by itself once it answers."));
    // A launch that fails says so and what to do instead, while the daemon is still looked for.
    launchDockerDesktop([this, serial = m_handWait->serial](const QString &error) {
        // A late failure of an old launch must not overwrite a newer wait: with serial 1 captured
        // and wait 2 active, it is dropped.
        if (!m_handWait || m_handWait->serial != serial)
            return;
        m_handWait->whatToDo = launchFailureText(error) + QStringLiteral("; Quovell goes on by itself once it answers.");
        m_service.updateStatus(DockerASRStatus::makeAwaiting(m_handWait->kind, m_handWait->whatToDo));
    });
}

// Only a stopped engine reaches the code after the switch. running is handled like desktopStopped,
// so a daemon that answers by now is left for the wait to find.
void DockerDesktopInstaller::promptStartDocker(DockerDaemonCheck::State state, const DockerDaemonCheck::Facts &facts)
{
    switch (state) {
    case DockerDaemonCheck::State::running:
    case DockerDaemonCheck::State::desktopStopped:
        promptStartDocker();
        return;
    case DockerDaemonCheck::State::permissionDenied:
        m_service.write(QStringLiteral("⚠️ Permission denied on the Docker socket: join the docker group"));
        m_service.showAlert(QStringLiteral("Docker needs your permission"),
            QStringLiteral("Your user may not use the Docker daemon's socket (docker.sock).\n\nJoin the docker group, then "
                           "log out and back in:\n    sudo usermod -aG docker $USER"),
            {QStringLiteral("OK")});
        waitForDockerByHand(DockerASRStatus::dockerStopped,
            QStringLiteral("Your user may not use Docker. Join the docker group, then log out and back in: "
                           "sudo usermod -aG docker $USER"));
        return;
    case DockerDaemonCheck::State::noRuntime:
        offerInstall(facts, true);
        return;
    case DockerDaemonCheck::State::engineStopped:
        break;
    }
    m_service.write(QStringLiteral("⚠️ Docker Engine is installed but not running"));
    const QString text = QStringLiteral("Docker Engine needs to be running for speech recognition.\n\nStart it with:\n"
                                        "    sudo systemctl start docker");
    const QString startByHand = QStringLiteral("Docker Engine is not running. Start it with: sudo systemctl start docker");
    // With no agent nothing could ask for the password, so the command is shown but no start
    // button is offered.
    if (!facts.polkitAgent) {
        m_service.showAlert(QStringLiteral("Start Docker Engine"), text, {QStringLiteral("OK")});
        waitForDockerByHand(DockerASRStatus::dockerStopped, startByHand);
        return;
    }
    const int choice = m_service.showAlert(QStringLiteral("Start Docker Engine"), text,
        {QStringLiteral("Start Docker"), QStringLiteral("Later")});
    if (choice != 0) {
        waitForDockerByHand(DockerASRStatus::dockerStopped, startByHand);
        return;
    }
    m_service.startDockerEngine(m_service.bind([this, startByHand](bool started) {
        if (!started) {
            m_service.write(QStringLiteral("⚠️ Could not start Docker Engine"));
            waitForDockerByHand(DockerASRStatus::dockerStopped, startByHand);
            return;
        }
        // The user has nothing left to do, so the advice goes and the status becomes a plain
        // dockerStopped until the daemon answers.
        m_handWait.reset();
        m_service.updateStatus(DockerASRStatus::dockerStopped);
        waitForDockerDaemon();
    }));
}

// Each call takes a new serial, which lets a delayed callback tell its own wait from a later one.
// m_handWait is set before the wait starts because tellDaemonWaitSlowed() reads it.
void DockerDesktopInstaller::waitForDockerByHand(DockerASRStatus::Kind kind, const QString &whatToDo)
{
    m_handWait = HandWait{kind, whatToDo, ++m_handWaits};
    m_service.updateStatus(DockerASRStatus::makeAwaiting(kind, whatToDo));
    waitForDockerDaemon();
}

// Does nothing during an automatic installation, whose own wait uses the same m_wait. Otherwise
// the status shows the stored advice again, without the slow-wait prefix, and a new wait begins.
void DockerDesktopInstaller::checkDockerAgain()
{
    if (m_isAutoInstallingDocker)
        return;
    if (m_handWait)
        m_service.updateStatus(DockerASRStatus::makeAwaiting(m_handWait->kind, m_handWait->whatToDo));
    waitForDockerDaemon();
}

void DockerDesktopInstaller::waitForDockerDaemon()
{
    m_wait.start({daemonLook(),
                     [this] {
                         // Cleared on success, so that a later checkDockerAgain() does not repeat
                         // advice that is out of date.
                         m_handWait.reset();
                         m_service.write(QStringLiteral("✅ Docker daemon is now running"));
                         if (auto callback = m_service.statusCallback())
                             m_service.startService(callback);
                     },
                     // It may take its time (a slow first start, the user starting it later), and the
                     // wait said that it goes on by itself.
                     [this] { tellDaemonWaitSlowed(); }},
        DockerWait::First::now);
}

// The prefix is put before the stored advice but not stored with it, so it does not pile up when a
// later wait slows down too. Without a hand wait the status stays as it is.
void DockerDesktopInstaller::tellDaemonWaitSlowed()
{
    m_service.write(QStringLiteral("⚠️ Docker daemon not ready after 2 minutes; still looking every 10 s"));
    if (m_handWait)
        m_service.updateStatus(DockerASRStatus::makeAwaiting(
            m_handWait->kind, QStringLiteral("Docker did not answer for 2 minutes. ") + m_handWait->whatToDo));
}

void DockerDesktopInstaller::offerInstall(const DockerDaemonCheck::Facts &facts, bool clientOnly)
{
    // An empty engineInstall means that no package command is known for the distribution, which
    // leaves only Docker Desktop.
    if (facts.engineInstall.isEmpty()) {
        if (clientOnly)
            m_service.write(DockerDaemonCheck::clientOnlyLine());
        promptInstallDocker();
        return;
    }
    if (m_isAutoInstallingDocker)
        return;
    const QString command = DockerDaemonCheck::shellCommand(facts.engineInstall);
    const QString from = facts.distribution.isEmpty() ? QStringLiteral("the distribution") : facts.distribution;
    m_service.write(clientOnly ? DockerDaemonCheck::clientOnlyLine() : QStringLiteral("❌ Docker not installed"));
    // arg() with two texts fills both places in one pass, so a "%2" inside the distribution's name
    // would not be replaced.
    QString text = (clientOnly ? QStringLiteral("The docker command is installed, but no Docker Engine or Docker Desktop "
                                                "runs containers for it.")
                               : QStringLiteral("Speech recognition runs in Docker, which is not installed."))
        + QStringLiteral("\n\nDocker Engine comes with %1's packages:\n    %2\n\nDocker Desktop is a download from "
                         "Docker and needs hardware virtualisation.").arg(from, command);
    QStringList buttons;
    if (facts.polkitAgent)
        buttons << QStringLiteral("Install Docker Engine");
    buttons << QStringLiteral("Install Docker Desktop") << QStringLiteral("Later");
    const int choice = m_service.showAlert(QStringLiteral("Install Docker"), text, buttons);
    // Installed by hand, Docker is awaited all the same.
    const DockerASRStatus::Kind waiting = clientOnly ? DockerASRStatus::dockerStopped : DockerASRStatus::notInstalled;
    const QString installByHand = QStringLiteral("Install Docker Engine with: %1 (or Docker Desktop).").arg(command);
    // The choice is compared by its text since the positions shift: with an agent "Later" is 2,
    // without one it is 1. A negative choice counts as "Later" and must be caught before at().
    if (choice < 0 || buttons.at(choice) == QStringLiteral("Later")) {
        waitForDockerByHand(waiting, installByHand);
        return;
    }
    if (buttons.at(choice) == QStringLiteral("Install Docker Desktop")) {
        promptInstallDocker();
        return;
    }
    // From here to the callback the flag holds off another installation; the callback clears it
    // whether or not the installation succeeded.
    m_isAutoInstallingDocker = true;
    m_service.updateStatus(DockerASRStatus::installingDocker);
    m_service.write(QStringLiteral("📦 Installing Docker Engine: pkexec ") + command.mid(5));
    m_service.installDockerEngine(facts.engineInstall, m_service.bind([this, waiting, installByHand](bool installed) {
        m_isAutoInstallingDocker = false;
        if (!installed) {
            m_service.write(QStringLiteral("⚠️ Could not install Docker Engine"));
            waitForDockerByHand(waiting, installByHand);
            return;
        }
        m_service.write(QStringLiteral("✅ Docker Engine installed"));
        if (auto callback = m_service.statusCallback())
            m_service.startService(callback);
    }));
}
