#pragma once

#include "core/Scheduler.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class DockerASRService;
class QFile;
class QNetworkReply;
class QTemporaryDir;

// Gets Docker Desktop running when docker is missing or its daemon does not answer: launches an
// installed copy, or downloads the Debian package for this machine into a private temporary folder,
// installs it through the installer program, launches it and waits until docker answers; then starts
// the service again. Every failure ends in the manual-installation alert. Main thread only.
class DockerDesktopInstaller {
public:
    explicit DockerDesktopInstaller(DockerASRService &service);
    ~DockerDesktopInstaller();

    bool isAutoInstallingDocker() const { return m_isAutoInstallingDocker; }

    // Starts the automatic installation unless one runs already.
    void promptInstallDocker();
    void installPackage(const QString &packagePath);
    void launchDockerDesktop();
    void waitForDockerAfterAutoInstall(int attempts);
    void fallbackToManualInstall();
    void promptStartDocker();
    void waitForDockerDaemon(int attempts);

    // "<site>/linux/main/<arch>/docker-desktop-<arch>.deb"
    QUrl installerURL(const QString &architecture) const;
    // HTTPS only; plain HTTP on the loopback address when the settings allow it (tests).
    static bool isAcceptableDownloadURL(const QUrl &url, bool allowLoopbackHttp);

private:
    void download(const QUrl &url, const QString &fileName);
    void downloadFinished();
    void removePartialInstallation(std::function<void()> then);
    void giveUp(const QString &line);
    void log(const QString &line);

    DockerASRService &m_service;
    bool m_isAutoInstallingDocker = false;
    std::unique_ptr<QTemporaryDir> m_downloadDir;
    std::unique_ptr<QFile> m_downloadFile;
    QPointer<QNetworkReply> m_reply;
    QString m_downloadFailure;
    qint64 m_received = 0;
    Timer m_downloadTimeout;
    Timer m_idleTimeout;
    Timer m_waitTimer;
};
