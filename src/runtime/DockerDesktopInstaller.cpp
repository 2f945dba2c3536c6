#include "runtime/DockerDesktopInstaller.h"

#include "runtime/DockerASRService.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

DockerDesktopInstaller::DockerDesktopInstaller(DockerASRService &service)
    : m_service(service)
{
}

DockerDesktopInstaller::~DockerDesktopInstaller()
{
    for (const Timer &t : {m_downloadTimeout, m_idleTimeout, m_waitTimer})
        if (t)
            t->invalidate();
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
    }
}

void DockerDesktopInstaller::log(const QString &line)
{
    m_service.log(line);
}

QUrl DockerDesktopInstaller::installerURL(const QString &architecture) const
{
    QUrl url = m_service.settings().dockerDownloadSite;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/linux/main/%1/docker-desktop-%1.deb").arg(architecture));
    return url;
}

bool DockerDesktopInstaller::isAcceptableDownloadURL(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() == QLatin1String("http") && allowLoopbackHttp) {
        const QHostAddress host(url.host());
        return host.isLoopback();
    }
    return false;
}

void DockerDesktopInstaller::giveUp(const QString &line)
{
    if (!line.isEmpty())
        log(line);
    m_isAutoInstallingDocker = false;
    m_downloadDir.reset();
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

    const QString machine = s.machineName();
    const QString arch = DockerSettings::debianArchitecture(machine);
    if (arch.isEmpty()) {
        giveUp(QStringLiteral("❌ Docker Desktop is not available for this machine (%1)").arg(machine));
        return;
    }
    log(QStringLiteral("📥 Downloading Docker Desktop for Linux (%1)...").arg(arch));
    const QUrl url = installerURL(arch);
    if (!isAcceptableDownloadURL(url, s.allowLoopbackHttp)) {
        giveUp(QStringLiteral("❌ Invalid download URL"));
        return;
    }
    download(url, QStringLiteral("docker-desktop-%1.deb").arg(arch));
}

void DockerDesktopInstaller::download(const QUrl &url, const QString &fileName)
{
    m_downloadDir = std::make_unique<QTemporaryDir>();
    if (!m_downloadDir->isValid()) {
        giveUp(QStringLiteral("❌ Could not save the download: ") + m_downloadDir->errorString());
        return;
    }
    m_downloadFile = std::make_unique<QFile>(m_downloadDir->filePath(fileName));
    if (!m_downloadFile->open(QIODevice::WriteOnly)) {
        const QString error = m_downloadFile->errorString();
        m_downloadFile.reset();
        giveUp(QStringLiteral("❌ Could not save the download: ") + error);
        return;
    }
    m_downloadFailure.clear();
    m_received = 0;

    QNetworkRequest request(url);
    // Redirects are followed only to addresses at least as safe as the one asked for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_service.network().get(request);
    m_reply = reply;
    const double idle = m_service.settings().installerIdleTimeout;
    auto abortWith = [this, reply](const QString &why) {
        if (m_reply != reply)
            return;
        if (m_downloadFailure.isEmpty())
            m_downloadFailure = why;
        reply->abort();
    };
    m_downloadTimeout = Scheduler::shared().after(m_service.settings().installerDownloadTimeout,
        [abortWith] { abortWith(QStringLiteral("the download took too long")); });
    m_idleTimeout = Scheduler::shared().after(idle, [abortWith] { abortWith(QStringLiteral("the download stalled")); });

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, idle, abortWith] {
        if (m_reply != reply || !m_downloadFile)
            return;
        const QByteArray chunk = reply->readAll();
        if (m_downloadFile->write(chunk) != chunk.size()) {
            abortWith(QStringLiteral("could not write the file: ") + m_downloadFile->errorString());
            return;
        }
        m_received += chunk.size();
        if (m_idleTimeout)
            m_idleTimeout->invalidate();
        m_idleTimeout = Scheduler::shared().after(idle, [abortWith] { abortWith(QStringLiteral("the download stalled")); });
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        if (m_reply == reply)
            downloadFinished();
    });
}

void DockerDesktopInstaller::downloadFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    for (const Timer &t : {m_downloadTimeout, m_idleTimeout})
        if (t)
            t->invalidate();

    if (reply->error() == QNetworkReply::NoError && m_downloadFile) {
        const QByteArray rest = reply->readAll();
        if (m_downloadFile->write(rest) != rest.size())
            m_downloadFailure = QStringLiteral("could not write the file: ") + m_downloadFile->errorString();
        m_received += rest.size();
    }
    const QString path = m_downloadFile ? m_downloadFile->fileName() : QString();
    const bool flushed = m_downloadFile && m_downloadFile->flush();
    if (m_downloadFile) {
        if (!flushed && m_downloadFailure.isEmpty())
            m_downloadFailure = QStringLiteral("could not write the file: ") + m_downloadFile->errorString();
        m_downloadFile->close();
        m_downloadFile.reset();
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    if (!m_downloadFailure.isEmpty()) {
        giveUp(QStringLiteral("❌ Download failed: ") + m_downloadFailure);
        return;
    }
    if (statusAttr.isValid() && (status < 200 || status > 299)) {
        giveUp(QStringLiteral("❌ Download failed: HTTP %1").arg(status));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        giveUp(QStringLiteral("❌ Download failed: ") + reply->errorString());
        return;
    }
    if (m_received == 0) {
        giveUp(QStringLiteral("❌ Download returned no file"));
        return;
    }
    const QVariant lengthAttr = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 expected = lengthAttr.isValid() ? lengthAttr.toLongLong() : -1;
    if (expected >= 0 && expected != m_received) {
        giveUp(QStringLiteral("❌ Download failed: incomplete download (%1 of %2 bytes)").arg(m_received).arg(expected));
        return;
    }
    const qint64 mb = expected > 0 ? expected / 1048576 : 0;
    log(QStringLiteral("✅ Downloaded %1 (%2)")
            .arg(QFileInfo(path).fileName(), mb < 1 ? QStringLiteral("complete") : QStringLiteral("%1 MB").arg(mb)));
    installPackage(path);
}

void DockerDesktopInstaller::installPackage(const QString &packagePath)
{
    const DockerSettings &s = m_service.settings();
    log(QStringLiteral("📦 Installing Docker Desktop..."));
    m_service.runCommand(s.installerProgram, s.installerArguments + QStringList{packagePath},
        m_service.bind([this](int exitCode, const QString &output, const QString &error) {
            m_downloadDir.reset();
            if (exitCode == 0) {
                log(QStringLiteral("✅ Docker Desktop installed"));
                launchDockerDesktop();
                waitForDockerAfterAutoInstall(0);
                return;
            }
            QString reason = error.trimmed().isEmpty() ? output.trimmed() : error.trimmed();
            if (reason.isEmpty())
                reason = QStringLiteral("exit code %1").arg(exitCode);
            log(QStringLiteral("❌ Installation failed: ") + reason);
            removePartialInstallation([this] { giveUp({}); });
        }),
        s.installTimeout);
}

void DockerDesktopInstaller::removePartialInstallation(std::function<void()> then)
{
    // A package that apt left unpacked or half-configured is purged, so a failed install leaves nothing.
    const DockerSettings &s = m_service.settings();
    m_service.runCommand(s.packageQueryProgram, {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), s.packageName},
        m_service.bind([this, then = std::move(then)](int exitCode, const QString &output, const QString &) {
            const QString state = output.trimmed();
            if (exitCode != 0 || state.isEmpty() || state.endsWith(QLatin1String("not-installed"))) {
                then();
                return;
            }
            const DockerSettings &s = m_service.settings();
            log(QStringLiteral("🧹 Removing the incomplete Docker Desktop installation..."));
            m_service.runCommand(s.installerProgram, s.purgeArguments + QStringList{s.packageName},
                m_service.bind([then](int, const QString &, const QString &) { then(); }), s.installTimeout);
        }));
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
                       "wait for the whale icon to appear in your menu bar."),
        {QStringLiteral("Open Docker"), QStringLiteral("Later")});
    if (choice != 0)
        return;
    launchDockerDesktop();
    m_service.updateStatus(DockerASRStatus::dockerStopped);
    waitForDockerDaemon(0);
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
