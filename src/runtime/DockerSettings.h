#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Every path, address, tool and time-out the local AI runtime uses, in one place, so tests can point
// each of them at fakes. defaults() gives the values for a real machine.
struct DockerSettings {
    // Where the docker command line may be, looked at in this order.
    QStringList dockerPaths;

    // The container contract.
    QString containerName = QStringLiteral("quovell-unified");
    QString image = QStringLiteral("radorazaru/unified-nollm:latest");
    QStringList publishedPorts; // "-p" values, each published on loopback only
    QString restartPolicy = QStringLiteral("unless-stopped");
    QUrl speechHealthURL;
    QUrl agentHealthURL;

    // The local model inside the container.
    QString modelPath = QStringLiteral("/app/models/qwen2.5-3b-instruct-q4_k_m.gguf");
    QString modelURL;

    // Time-outs in seconds: every command is killed and reported failed after its own.
    double commandTimeout = 60;          // info, ps, start, rm, stop, inspect, exec of a test
    double runTimeout = 3600;            // "run" may have to fetch the image first
    double pullTimeout = 3600;
    double modelDownloadTimeout = 4 * 3600;
    double healthRequestTimeout = 5;
    double installerDownloadTimeout = 3600; // whole download
    double installerIdleTimeout = 120;      // no byte received for this long
    double installTimeout = 1800;           // includes the user's password prompt
    double launchTimeout = 120;
    double lookupTimeout = 15;              // "which"

    // Docker Desktop installation.
    QUrl dockerDownloadSite;   // base of the package download
    QUrl dockerDownloadURL;    // product page opened by the manual-installation alert
    QString desktopInstalledPath = QStringLiteral("/opt/docker-desktop"); // present once installed
    QString installerProgram = QStringLiteral("/usr/bin/pkexec");
    QStringList installerArguments{QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"), QStringLiteral("-y")};
    QString packageName = QStringLiteral("docker-desktop");
    QString packageQueryProgram = QStringLiteral("/usr/bin/dpkg-query");
    QStringList purgeArguments{QStringLiteral("/usr/bin/dpkg"), QStringLiteral("--purge")}; // run by installerProgram
    QString launchProgram = QStringLiteral("/usr/bin/systemctl");
    QStringList launchArguments{QStringLiteral("--user"), QStringLiteral("start"), QStringLiteral("docker-desktop")};
    // Docker Engine, the system service: present when one of these exists; started by
    // installerProgram (pkexec) with these arguments.
    QStringList engineMarkers{QStringLiteral("/lib/systemd/system/docker.service"),
        QStringLiteral("/usr/lib/systemd/system/docker.service"), QStringLiteral("/etc/systemd/system/docker.service"),
        QStringLiteral("/usr/bin/dockerd"), QStringLiteral("/usr/sbin/dockerd")};
    QStringList engineStartArguments{QStringLiteral("/usr/bin/systemctl"), QStringLiteral("start"), QStringLiteral("docker")};
    QString procDir = QStringLiteral("/proc"); // where the session's processes are listed
    // Names the distribution, whose package manager can install Docker Engine (run by installerProgram).
    QString osReleasePath = QStringLiteral("/etc/os-release");
    // Only tests set this: a plain-HTTP download site is accepted on the loopback address.
    bool allowLoopbackHttp = false;
    // The machine name (the hardware field of uname); empty = ask the system.
    std::function<QString()> machine;

    // Docker client configuration and the credential helper lookup.
    QString dockerConfigPath;
    QString whichProgram = QStringLiteral("/usr/bin/which");

    static DockerSettings defaults();

    // "amd64" or "arm64" for the machine name, empty when Docker Desktop has no package for it.
    static QString debianArchitecture(const QString &machine);
    QString machineName() const;
};
