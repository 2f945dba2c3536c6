/*
 * Works out why the Docker daemon does not answer and what would help. gather() reads the
 * installed runtimes, the polkit agent and the distribution from disk into Facts; classify() then
 * combines such facts with the exit code and error text of a docker command into one State. The
 * os-release helpers turn the distribution into an install command, and shellCommand() gives that
 * command the form shown to the user. A file that cannot be read counts as empty, so what depends
 * on it stays unset.
 */
#include "runtime/DockerDaemonCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

// The first match wins, and the error text is compared in lower case. With both runtimes
// installed, an error naming ".docker/desktop" gives desktopStopped and another one engineStopped.
// The permission test comes before both, because a refused socket calls for other advice than a
// stopped daemon.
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
    if (facts.desktopInstalled)
        return State::desktopStopped;
    return State::noRuntime;
}

bool DockerDaemonCheck::isPolkitAgentName(const QString &name)
{
    // The kernel keeps 15 characters of a process name: a known name matches its first 15.
    static const QStringList agents{
        QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("polkit-kde-authentication-agent-1"),
        QStringLiteral("polkit-mate-authentication-agent-1"),
        QStringLiteral("polkit-efl-authentication-agent-1"),
        QStringLiteral("lxpolkit"),
        QStringLiteral("lxqt-policykit-agent"),
        QStringLiteral("mate-polkit"),
        QStringLiteral("xfce-polkit"),
        QStringLiteral("hyprpolkitagent"),
        QStringLiteral("soteria"),
        QStringLiteral("budgie-polkit-dialog"),
        QStringLiteral("ukui-polkit"),
        QStringLiteral("deepin-polkit-agent"),
        QStringLiteral("io.elementary.desktop.agent-polkit"),
        QStringLiteral("cosmic-osd"),
        // Desktop shells with an agent of their own.
        QStringLiteral("gnome-shell"),
        QStringLiteral("cinnamon"),
    };
    if (name.isEmpty())
        return false;
    for (const QString &agent : agents) {
        // A name of 15 characters may be a cut one: "polkit-gnome-au" matches the first entry.
        // Names of another length must match in full, so "polkit" alone does not.
        if (name == agent || (name.size() == 15 && agent.startsWith(name)))
            return true;
    }
    return false;
}

namespace {
// The cap bounds what is read; a file that cannot be opened gives empty bytes, like an empty file.
QByteArray readSmall(const QString &path, qint64 cap = 4096)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(cap);
}

// The real user id of a process from its status file; -1 when unknown.
qint64 processUid(const QString &dir)
{
    const QList<QByteArray> lines = readSmall(dir + QStringLiteral("/status"), 16384).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line holds the real, effective, saved and file system ids in this order: "Uid: 1000
        // 0 0 0" gives 1000.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qint64 uid = fields.value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

// The audit session of a process; empty when not kept (4294967295 is "none").
QByteArray sessionOf(const QString &dir)
{
    const QByteArray id = readSmall(dir + QStringLiteral("/sessionid"), 32).trimmed();
    return id == "4294967295" ? QByteArray() : id;
}
} // namespace

bool DockerDaemonCheck::polkitAgentRunning(const QString &procDir)
{
    return polkitAgentRunning(procDir, ::getuid());
}

// Scans the numbered folders of procDir for a process with an agent's name, the wanted user and no
// conflicting session. A process that has ended before its name is read gives an empty name and is
// passed over.
bool DockerDaemonCheck::polkitAgentRunning(const QString &procDir, uid_t uid)
{
    const QByteArray ownSession = sessionOf(procDir + QStringLiteral("/self"));
    const QStringList pids = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        const QString dir = procDir + QLatin1Char('/') + pid;
        const QString comm = QString::fromLocal8Bit(readSmall(dir + QStringLiteral("/comm"), 64)).trimmed();
        // The program's own name, where the process name was cut short or set by the program.
        const QByteArray cmdline = readSmall(dir + QStringLiteral("/cmdline"), 4096);
        // Only the first argument counts, up to the first zero byte and without its folders.
        const QString program = QFileInfo(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')))).fileName();
        if (!isPolkitAgentName(comm) && !isPolkitAgentName(program))
            continue;
        if (processUid(dir) != qint64(uid))
            continue;
        // A session unknown on either side does not rule the process out; only two known,
        // different sessions do.
        if (!ownSession.isEmpty()) {
            const QByteArray session = sessionOf(dir);
            if (!session.isEmpty() && session != ownSession)
                continue;
        }
        return true;
    }
    return false;
}

namespace {
QHash<QString, QString> osReleaseFields(const QByteArray &text)
{
    QHash<QString, QString> fields;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Skips comments, blank lines and lines with no key before the equals sign.
        if (line.startsWith('#') || eq <= 0)
            continue;
        QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        // Strips one pair of matching quotes; the size test keeps a lone quote from being taken as
        // both ends.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        fields.insert(QString::fromUtf8(line.left(eq)), value);
    }
    return fields;
}
} // namespace

QStringList DockerDaemonCheck::engineInstallCommand(const QByteArray &osRelease)
{
    const QHash<QString, QString> fields = osReleaseFields(osRelease);
    QStringList family = fields.value(QStringLiteral("ID_LIKE")).toLower().split(u' ', Qt::SkipEmptyParts);
    // The distribution's own ID goes before the families it names: ID=foo with ID_LIKE="ubuntu
    // debian" gives foo, ubuntu, debian, and the second one selects apt-get.
    family.prepend(fields.value(QStringLiteral("ID")).toLower());
    for (const QString &id : family) {
        if (id == QLatin1String("debian") || id == QLatin1String("ubuntu"))
            return {QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("docker.io")};
        if (id == QLatin1String("fedora"))
            return {QStringLiteral("/usr/bin/dnf"), QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("moby-engine")};
        if (id == QLatin1String("arch"))
            return {QStringLiteral("/usr/bin/pacman"), QStringLiteral("-S"), QStringLiteral("--noconfirm"), QStringLiteral("docker")};
        if (id == QLatin1String("suse") || id == QLatin1String("opensuse"))
            return {QStringLiteral("/usr/bin/zypper"), QStringLiteral("--non-interactive"), QStringLiteral("install"),
                QStringLiteral("docker")};
    }
    return {};
}

QString DockerDaemonCheck::distributionName(const QByteArray &osRelease)
{
    const QHash<QString, QString> fields = osReleaseFields(osRelease);
    // The first non-empty field wins, from the readable name down to the bare id.
    for (const char *key : {"PRETTY_NAME", "NAME", "ID"}) {
        const QString value = fields.value(QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Drops the program's folder: /usr/bin/apt-get becomes "sudo apt-get".
// DockerDesktopInstaller::offerInstall() cuts the five characters of "sudo " off again for pkexec,
// so the prefix must keep that length.
QString DockerDaemonCheck::shellCommand(const QStringList &command)
{
    if (command.isEmpty())
        return {};
    QStringList words = command;
    words[0] = QFileInfo(words[0]).fileName();
    return QStringLiteral("sudo ") + words.join(u' ');
}

DockerDaemonCheck::Facts DockerDaemonCheck::gather(const Places &places)
{
    Facts facts;
    facts.desktopInstalled = !places.desktopInstalledPath.isEmpty() && QFileInfo::exists(places.desktopInstalledPath);
    for (const QString &marker : places.engineMarkers)
        facts.engineInstalled = facts.engineInstalled || QFileInfo::exists(marker);
    // The process scan runs only if pkexec can be executed, since an agent is of no use here
    // without it.
    facts.polkitAgent = QFileInfo(places.pkexecProgram).isExecutable() && polkitAgentRunning(places.procDir);
    const QByteArray osRelease = places.osRelease.isEmpty() ? QByteArray() : readSmall(places.osRelease, 16384);
    facts.distribution = distributionName(osRelease);
    facts.engineInstall = engineInstallCommand(osRelease);
    return facts;
}

QString DockerDaemonCheck::clientOnlyLine()
{
    return QStringLiteral("⚠️ The docker command is installed, but neither Docker Engine nor Docker Desktop is "
                          "installed, so nothing runs its containers.");
}
