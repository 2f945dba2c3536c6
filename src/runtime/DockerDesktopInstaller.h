#pragma once

#include "runtime/DockerASRStatus.h"
#include "runtime/DockerDaemonCheck.h"

#include "core/Scheduler.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DockerASRService;
class DockerPackageInstaller;

// Gets Docker running when docker is missing or its daemon does not answer: installs Docker Engine
// from the distribution's packages on the user's choice, or launches an installed Docker Desktop, or
// has the Docker Desktop package for this machine downloaded and installed (DockerPackageInstaller),
// launches it and waits until docker answers; then starts the service again. Every failure of the
// Docker Desktop installation ends in the manual-installation alert. Main thread only.
class DockerDesktopInstaller {
public:
    explicit DockerDesktopInstaller(DockerASRService &service);
    ~DockerDesktopInstaller();

    bool isAutoInstallingDocker() const { return m_isAutoInstallingDocker; }

    // Starts the automatic installation unless one runs already.
    void promptInstallDocker();
    void installPackage(const QString &packagePath);
    // Starts Docker Desktop's user service; a launch that fails is written to the log and handed
    // to onFailed with its error text.
    void launchDockerDesktop(std::function<void(const QString &error)> onFailed = {});
    // What the user is told when Docker Desktop's service did not start: why, and what to do.
    static QString launchFailureText(const QString &error);
    void waitForDockerAfterAutoInstall(int attempts);
    void fallbackToManualInstall();
    void promptStartDocker();
    // The daemon's runtime is known: Docker Desktop's alert as above, or what to do for a stopped
    // Docker Engine (started through pkexec on consent) or a socket that refuses the user.
    void promptStartDocker(DockerDaemonCheck::State state, const DockerDaemonCheck::Facts &facts);
    // Polls the daemon every 2 s for 2 minutes by the clock, then every 10 s for as long as it
    // takes (a new wait ends one under way), and starts the service once it answers; `attempts`
    // looks are counted as made already. Passing the 2 minutes is told once, on the status too.
    static constexpr double daemonWaitSeconds = 120;
    static constexpr double daemonLookInterval = 2.0;
    static constexpr double daemonSlowLookInterval = 10.0;
    void waitForDockerDaemon(int attempts);
    // The user was told how to install or start Docker by hand: the status (notInstalled or
    // dockerStopped) carries what to do while the daemon is awaited as after Docker Desktop's start.
    void waitForDockerByHand(DockerASRStatus::Kind kind, const QString &whatToDo);
    // Looks for the daemon again at once, and awaits it anew.
    void checkDockerAgain();
    // Nothing to run containers with (no docker at all, or its client alone): Docker Engine from the
    // distribution's packages where the facts name the command, beside the Docker Desktop download.
    // Without an Engine command the Docker Desktop installation starts at once.
    void offerInstall(const DockerDaemonCheck::Facts &facts, bool clientOnly);

private:
    void waitForDockerDaemon(int attempts, quint64 wait);
    void giveUp(const QString &line);
    void log(const QString &line);

    DockerASRService &m_service;
    bool m_isAutoInstallingDocker = false;
    std::unique_ptr<DockerPackageInstaller> m_package;
    Timer m_waitTimer;
    quint64 m_daemonWait = 0; // the daemon wait under way; an older one's steps stop
    double m_daemonWaitEnd = 0; // Scheduler uptime after which the wait under way looks more slowly
    bool m_daemonWaitSlowed = false; // the wait under way has told that it passed its first minutes
    struct HandWait {
        DockerASRStatus::Kind kind;
        QString whatToDo;
        quint64 serial = 0; // tells a later wait from this one
    };
    std::optional<HandWait> m_handWait;
    quint64 m_handWaits = 0;
};
