#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Which container runtime the machine has when "docker info" gets no answer, so the user is told
// what is true and what to do: Docker Desktop to start as the user's service, Docker Engine (the
// system service of Debian's docker.io or the docker-ce packages) stopped, the daemon's socket
// refusing this user, or no runtime at all (only the docker client is installed).
class DockerDaemonCheck {
public:
    enum class State { running, desktopStopped, engineStopped, permissionDenied, noRuntime };

    // What is installed, read off the main thread.
    struct Facts {
        bool desktopInstalled = false;
        bool engineInstalled = false;
        bool polkitAgent = false; // pkexec can ask for a password on this desktop
        // The distribution's name ("Debian GNU/Linux 12 (bookworm)") and the command that installs
        // Docker Engine from its packages (program path first); empty where it has none we know.
        QString distribution;
        QStringList engineInstall;
    };
    // Where the facts are looked for; tests point them at a folder of their own.
    struct Places {
        QString desktopInstalledPath;
        QStringList engineMarkers; // the service's unit files or the daemon's program
        QString pkexecProgram;
        QString procDir = QStringLiteral("/proc");
        QString osRelease = QStringLiteral("/etc/os-release");
    };

    static State classify(int exitCode, const QString &errorText, const Facts &facts);
    static Facts gather(const Places &places);
    // A polkit authentication agent (or a desktop shell with one built in) runs as this user, in
    // this login session when the session is known.
    static bool polkitAgentRunning(const QString &procDir);
    static bool polkitAgentRunning(const QString &procDir, uid_t uid);
    // A process name (comm, at most 15 characters, or the program's file name) of an agent.
    static bool isPolkitAgentName(const QString &name);

    // The package manager's command for Docker Engine on the distribution an os-release file
    // describes: Debian and Ubuntu's docker.io, Fedora's moby-engine, Arch's and openSUSE's docker.
    static QStringList engineInstallCommand(const QByteArray &osRelease);
    static QString distributionName(const QByteArray &osRelease);
    // "sudo apt-get install -y docker.io" for a command as engineInstallCommand gives it.
    static QString shellCommand(const QStringList &command);
    // The log line for a machine with the docker client and nothing to run its containers.
    static QString clientOnlyLine();
};
