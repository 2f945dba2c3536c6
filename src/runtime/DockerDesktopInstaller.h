#pragma once

#include "runtime/DockerASRStatus.h"
#include "runtime/DockerDaemonCheck.h"
#include "runtime/DockerWait.h"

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
    // Docker Desktop was installed or launched: its daemon is awaited. Past the first 2 minutes the
    // installation is given up on (the manual-installation alert), and the daemon still awaited.
    void waitForDockerAfterAutoInstall();
    void fallbackToManualInstall();
    void promptStartDocker();
    // The daemon's runtime is known: Docker Desktop's alert as above, or what to do for a stopped
    // Docker Engine (started through pkexec on consent) or a socket that refuses the user.
    void promptStartDocker(DockerDaemonCheck::State state, const DockerDaemonCheck::Facts &facts);
    // Awaits the daemon (DockerWait: every 2 s for 2 minutes, then every 10 s for as long as it
    // takes; a new wait ends one under way) and starts the service once it answers. Passing the
    // 2 minutes is told once, on the status too.
    void waitForDockerDaemon();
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
    DockerWait::Look daemonLook();
    // Two minutes without the daemon: the log says the wait goes on, and a wait for the user's own
    // start of Docker says what to do.
    void tellDaemonWaitSlowed();
    void giveUp(const QString &line);
    void log(const QString &line);

    DockerASRService &m_service;
    bool m_isAutoInstallingDocker = false;
    std::unique_ptr<DockerPackageInstaller> m_package;
    DockerWait m_wait;
    struct HandWait {
        DockerASRStatus::Kind kind;
        QString whatToDo;
        quint64 serial = 0; // tells a later wait from this one
    };
    std::optional<HandWait> m_handWait;
    quint64 m_handWaits = 0;
};
