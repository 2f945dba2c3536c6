#pragma once

#include "runtime/DockerSettings.h"

#include "core/Scheduler.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DockerASRService;
class QFile;
class QNetworkReply;
class QTemporaryDir;

// One installation of the Docker Desktop package: downloads the package for this machine into a
// private temporary folder (refusing an error page, a short download, a stall and a download that
// takes too long), then installs it through the installer program and purges a package that a failed
// installation left half-installed. Used by the runtime service's automatic installation and by the
// setup window's Docker card, which each word their own statuses around it. Every report comes on
// the main thread; the owner may destroy the object from inside a report. Main thread only.
class DockerPackageInstaller {
public:
    enum class Outcome {
        installed,
        unavailable,         // no package for this machine, or the download address is refused
        downloadFailed,      // error status, network error, stall, total time-out or short download
        notSaved,            // nothing arrived, or the package could not be written
        installerNotStarted, // the installer program could not be launched; the package is kept
        installFailed,       // the installer failed; a half-installed package has been purged
    };

    struct Reports {
        // Progress and failure lines, each already worded.
        std::function<void(const QString &line)> log;
        // The download begins (before its address is checked).
        std::function<void(const QString &architecture)> downloading;
        // The whole package is saved at packagePath: the owner installs it with installPackage().
        std::function<void(const QString &packagePath)> downloaded;
        // The end of the installation; packagePath is empty when no package was saved.
        std::function<void(Outcome outcome, const QString &packagePath)> finished;
    };

    DockerPackageInstaller(DockerASRService &service, Reports reports);
    ~DockerPackageInstaller();
    DockerPackageInstaller(const DockerPackageInstaller &) = delete;
    DockerPackageInstaller &operator=(const DockerPackageInstaller &) = delete;

    // Downloads the package for this machine; ends in downloaded() or finished().
    void downloadPackage();
    // Installs the saved package; ends in finished(). The package is deleted afterwards unless the
    // installer could not be launched.
    void installPackage(const QString &packagePath);
    // Deletes the saved package and its folder.
    void removePackage();

    // "<site>/linux/main/<arch>/docker-desktop-<arch>.deb"
    static QUrl packageURL(const DockerSettings &settings, const QString &architecture);
    // HTTPS only; plain HTTP on the loopback address when the settings allow it (tests).
    static bool isAcceptableDownloadURL(const QUrl &url, bool allowLoopbackHttp);

private:
    void downloadFinished();
    void removePartialInstallation(std::function<void()> then);
    void finish(Outcome outcome, const QString &line = {});
    void log(const QString &line);
    template <typename F> auto guarded(F fn) const
    {
        return [alive = std::weak_ptr<int>(m_alive), fn = std::move(fn)](auto &&...args) {
            if (!alive.expired())
                fn(std::forward<decltype(args)>(args)...);
        };
    }

    DockerASRService &m_service;
    Reports m_reports;
    std::unique_ptr<QTemporaryDir> m_packageDir;
    std::unique_ptr<QFile> m_packageFile;
    QString m_packagePath;
    QPointer<QNetworkReply> m_reply;
    QString m_downloadFailure; // why the download was cut off (stall, total time-out)
    QString m_writeFailure;
    qint64 m_received = 0;
    Timer m_downloadTimeout;
    Timer m_idleTimeout;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
