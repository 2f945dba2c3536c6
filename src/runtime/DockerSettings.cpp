/*
 * Supplies the settings for a real machine and maps its hardware name to a Debian architecture. An
 * unknown name yields an empty architecture, which the package installer reports as unavailable.
 */
#include "runtime/DockerSettings.h"

#include "core/Config.h"

#include <QDir>

#include <sys/utsname.h>

DockerSettings DockerSettings::defaults()
{
    DockerSettings s;
    const QString extra = Config::extraDockerPath();
    // The configured path goes first because the paths are tried in order; an empty one is not
    // added.
    if (!extra.isEmpty())
        s.dockerPaths << extra;
    s.dockerPaths << QStringLiteral("/usr/bin/docker") << QStringLiteral("/usr/local/bin/docker");
    s.publishedPorts = {QStringLiteral("127.0.0.1:8001:8001"), QStringLiteral("127.0.0.1:8082:8082"),
        QStringLiteral("127.0.0.1:8765:8765")};
    s.speechHealthURL = Config::join(Config::asrURL(), QStringLiteral("/"));
    s.agentHealthURL = Config::join(Config::agentURL(), QStringLiteral("/health"));
    s.modelURL = QStringLiteral(
        "https://huggingface.co/Qwen/Qwen2.5-3B-Instruct-GGUF/resolve/main/qwen2.5-3b-instruct-q4_k_m.gguf");
    s.dockerDownloadSite = QUrl(QStringLiteral("https://desktop.docker.com"));
    s.dockerDownloadURL = QUrl(QStringLiteral("https://www.docker.com/products/docker-desktop/"));
    s.dockerConfigPath = QDir::homePath() + QStringLiteral("/.docker/config.json");
    return s;
}

QString DockerSettings::debianArchitecture(const QString &machine)
{
    // Both spellings of each architecture are accepted, regardless of case: " AArch64 " gives
    // arm64, while "i686" gives an empty string.
    const QString m = machine.trimmed().toLower();
    if (m == QLatin1String("x86_64") || m == QLatin1String("amd64"))
        return QStringLiteral("amd64");
    if (m == QLatin1String("aarch64") || m == QLatin1String("arm64"))
        return QStringLiteral("arm64");
    return {};
}

QString DockerSettings::machineName() const
{
    // A supplied function replaces the system call; a failed uname gives an empty name.
    if (machine)
        return machine();
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    return QString::fromLocal8Bit(names.machine);
}
