#include "runtime/DockerDaemonCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DockerDaemonCheck::State DockerDaemonCheck::classify(int exitCode, const QString &errorText, const Facts &facts)
{
    if (exitCode == 0)
        return State::running;
    const QString error = errorText.toLower();
    if (error.contains(QLatin1String("permission denied")) && error.contains(QLatin1String("docker.sock")))
        return State::permissionDenied;
    // Docker Desktop's own socket is in the user's home; the system service's in /var/run or /run.
    if (facts.desktopInstalled && error.contains(QLatin1String(".docker/desktop")))
        return State::desktopStopped;
    if (facts.engineInstalled)
        return State::engineStopped;
    return State::desktopStopped;
}

bool DockerDaemonCheck::polkitAgentRunning(const QString &procDir)
{
    const QStringList pids = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        QFile comm(procDir + QLatin1Char('/') + pid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.read(64)).trimmed();
        // polkit-gnome-authentication-agent-1, polkit-kde-authentication-agent-1, lxpolkit,
        // xfce-polkit, polkit-mate-authentication-agent-1; GNOME Shell carries its own.
        if (name.contains(QLatin1String("polkit")) || name == QLatin1String("gnome-shell"))
            return true;
    }
    return false;
}

DockerDaemonCheck::Facts DockerDaemonCheck::gather(const Places &places)
{
    Facts facts;
    facts.desktopInstalled = !places.desktopInstalledPath.isEmpty() && QFileInfo::exists(places.desktopInstalledPath);
    for (const QString &marker : places.engineMarkers)
        facts.engineInstalled = facts.engineInstalled || QFileInfo::exists(marker);
    facts.polkitAgent = QFileInfo(places.pkexecProgram).isExecutable() && polkitAgentRunning(places.procDir);
    return facts;
}
