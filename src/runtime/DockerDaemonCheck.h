#pragma once

#include <QString>
#include <QStringList>

// Which container runtime the machine has when "docker info" gets no answer, so the user is told
// what is true and what to do: Docker Desktop to start as the user's service, Docker Engine (the
// system service of Debian's docker.io or the docker-ce packages) stopped, or the daemon's socket
// refusing this user.
class DockerDaemonCheck {
public:
    enum class State { running, desktopStopped, engineStopped, permissionDenied };

    // What is installed, read off the main thread.
    struct Facts {
        bool desktopInstalled = false;
        bool engineInstalled = false;
        bool polkitAgent = false; // pkexec can ask for a password on this desktop
    };
    // Where the facts are looked for; tests point them at a folder of their own.
    struct Places {
        QString desktopInstalledPath;
        QStringList engineMarkers; // the service's unit files or the daemon's program
        QString pkexecProgram;
        QString procDir = QStringLiteral("/proc");
    };

    static State classify(int exitCode, const QString &errorText, const Facts &facts);
    static Facts gather(const Places &places);
    // A process that answers pkexec's password prompts runs in the session (its own agent, or the
    // desktop shell's built-in one).
    static bool polkitAgentRunning(const QString &procDir);
};
