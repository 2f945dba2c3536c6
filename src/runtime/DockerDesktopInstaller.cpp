#include "runtime/DockerDesktopInstaller.h"

#include "runtime/DockerASRService.h"
#include "runtime/DockerPackageInstaller.h"

#include <QFileInfo>

DockerDesktopInstaller::DockerDesktopInstaller(DockerASRService &service)
    : m_service(service)
{
}

DockerDesktopInstaller::~DockerDesktopInstaller()
{
    if (m_waitTimer)
        m_waitTimer->invalidate();
}

void DockerDesktopInstaller::log(const QString &line)
{
    m_service.log(line);
}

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
        waitForDockerAfterAutoInstall(0);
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
            waitForDockerAfterAutoInstall(0);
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

void DockerDesktopInstaller::launchDockerDesktop()
{
    const DockerSettings &s = m_service.settings();
    log(QStringLiteral("🚀 Launching Docker Desktop..."));
    m_service.runCommand(s.launchProgram, s.launchArguments,
        m_service.bind([this](int exitCode, const QString &, const QString &error) {
            if (exitCode != 0)
                m_service.write(QStringLiteral("⚠️ Could not launch Docker Desktop: ") + error.trimmed());
        }),
        s.launchTimeout);
}

void DockerDesktopInstaller::waitForDockerAfterAutoInstall(int attempts)
{
    if (attempts >= 91) {
        giveUp(QStringLiteral("⚠️ Docker taking too long to start"));
        return;
    }
    if (attempts > 0 && attempts % 5 == 0)
        log(QStringLiteral("⏳ Waiting for Docker Desktop to initialize... (%1s)").arg(2 * attempts));
    auto retry = [this, attempts] {
        m_waitTimer = Scheduler::shared().after(2.0, m_service.bind([this, attempts] {
            waitForDockerAfterAutoInstall(attempts + 1);
        }));
    };
    if (!m_service.isDockerInstalled()) {
        retry();
        return;
    }
    m_service.checkDockerDaemon(m_service.bind([this, retry](bool running) {
        if (!running) {
            retry();
            return;
        }
        log(QStringLiteral("✅ Docker Desktop is ready!"));
        m_isAutoInstallingDocker = false;
        if (auto callback = m_service.statusCallback())
            m_service.startService(callback);
    }));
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

void DockerDesktopInstaller::promptStartDocker()
{
    const int choice = m_service.showAlert(QStringLiteral("Start Docker Desktop"),
        QStringLiteral("Docker Desktop needs to be running for speech recognition.\n\nPlease start Docker Desktop and "
                       "wait until its icon appears in the tray."),
        {QStringLiteral("Open Docker"), QStringLiteral("Later")});
    if (choice != 0)
        return;
    launchDockerDesktop();
    m_service.updateStatus(DockerASRStatus::dockerStopped);
    waitForDockerDaemon(0);
}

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
    if (!facts.polkitAgent) {
        m_service.showAlert(QStringLiteral("Start Docker Engine"), text, {QStringLiteral("OK")});
        return;
    }
    const int choice = m_service.showAlert(QStringLiteral("Start Docker Engine"), text,
        {QStringLiteral("Start Docker"), QStringLiteral("Later")});
    if (choice != 0)
        return;
    m_service.startDockerEngine(m_service.bind([this](bool started) {
        if (!started) {
            m_service.write(QStringLiteral("⚠️ Could not start Docker Engine"));
            return;
        }
        m_service.updateStatus(DockerASRStatus::dockerStopped);
        waitForDockerDaemon(0);
    }));
}

void DockerDesktopInstaller::waitForDockerDaemon(int attempts)
{
    if (attempts > 60) {
        m_service.write(QStringLiteral("⚠️ Docker daemon not ready after 2 minutes"));
        return;
    }
    m_service.checkDockerDaemon(m_service.bind([this, attempts](bool running) {
        if (!running) {
            m_waitTimer = Scheduler::shared().after(2.0, m_service.bind([this, attempts] {
                waitForDockerDaemon(attempts + 1);
            }));
            return;
        }
        m_service.write(QStringLiteral("✅ Docker daemon is now running"));
        if (auto callback = m_service.statusCallback())
            m_service.startService(callback);
    }));
}

void DockerDesktopInstaller::offerInstall(const DockerDaemonCheck::Facts &facts, bool clientOnly)
{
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
    if (choice < 0 || buttons.at(choice) == QStringLiteral("Later"))
        return;
    if (buttons.at(choice) == QStringLiteral("Install Docker Desktop")) {
        promptInstallDocker();
        return;
    }
    m_isAutoInstallingDocker = true;
    m_service.updateStatus(DockerASRStatus::installingDocker);
    m_service.write(QStringLiteral("📦 Installing Docker Engine: pkexec ") + command.mid(5));
    m_service.installDockerEngine(facts.engineInstall, m_service.bind([this](bool installed) {
        m_isAutoInstallingDocker = false;
        if (!installed) {
            m_service.write(QStringLiteral("⚠️ Could not install Docker Engine"));
            return;
        }
        m_service.write(QStringLiteral("✅ Docker Engine installed"));
        if (auto callback = m_service.statusCallback())
            m_service.startService(callback);
    }));
}
