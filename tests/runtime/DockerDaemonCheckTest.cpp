#include "runtime/DockerDaemonCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using State = DockerDaemonCheck::State;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
} // namespace

TEST(DockerDaemonCheck, StateFromTheAnswerAndWhatIsInstalled)
{
    const QString noDaemon = "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
    const QString refused = "permission denied while trying to connect to the Docker daemon socket at "
                            "unix:///var/run/docker.sock: ... connect: permission denied";
    const QString desktopSocket = "Cannot connect to the Docker daemon at unix:///home/u/.docker/desktop/docker.sock.";
    struct Case {
        int exitCode;
        QString error;
        bool desktop, engine;
        State state;
    };
    const Case cases[] = {
        {0, "", false, false, State::running},
        {0, refused, true, true, State::running},
        {1, refused, false, true, State::permissionDenied},
        {1, refused.toUpper(), true, false, State::permissionDenied},
        {1, noDaemon, false, true, State::engineStopped},
        {1, noDaemon, true, true, State::engineStopped},
        {1, desktopSocket, true, true, State::desktopStopped},
        {1, noDaemon, true, false, State::desktopStopped},
        {1, noDaemon, false, false, State::desktopStopped},
        // Permission refused on something else than the socket is not the group's matter.
        {1, "open /root/.docker/config.json: permission denied", false, true, State::engineStopped},
        {-1, "", false, true, State::engineStopped}, // timed out or could not start
    };
    for (const Case &c : cases) {
        DockerDaemonCheck::Facts facts;
        facts.desktopInstalled = c.desktop;
        facts.engineInstalled = c.engine;
        EXPECT_EQ(DockerDaemonCheck::classify(c.exitCode, c.error, facts), c.state)
            << c.exitCode << " " << c.error.toStdString() << " desktop " << c.desktop << " engine " << c.engine;
    }
}

TEST(DockerDaemonCheck, FactsFromTheFileSystemAndTheSessionsProcesses)
{
    struct Case {
        const char *name;
        QStringList files;      // made below the folder
        QStringList processes;  // names in <proc>/<pid>/comm
        bool desktop, engine, agent;
    };
    const Case cases[] = {
        {"nothing", {}, {"bash", "Xorg"}, false, false, false},
        {"engine unit", {"lib/docker.service"}, {}, false, true, false},
        {"engine daemon program", {"sbin/dockerd"}, {}, false, true, false},
        {"desktop", {"opt/docker-desktop/bin"}, {}, true, false, false},
        {"gnome agent", {"pkexec"}, {"bash", "polkit-gnome-au"}, false, false, true},
        {"kde agent", {"pkexec"}, {"polkit-kde-auth"}, false, false, true},
        {"gnome shell", {"pkexec"}, {"gnome-shell"}, false, false, true},
        {"agent without pkexec", {}, {"lxpolkit"}, false, false, false},
        {"pkexec without agent", {"pkexec"}, {"bash"}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        for (const QString &f : c.files)
            writeFile(root.filePath(f), "x");
        if (QFile::exists(root.filePath("pkexec")))
            QFile::setPermissions(root.filePath("pkexec"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        int pid = 100;
        for (const QString &p : c.processes)
            writeFile(root.filePath(QStringLiteral("proc/%1/comm").arg(pid++)), p.toUtf8() + "\n");
        writeFile(root.filePath("proc/self-not-a-pid/comm"), "polkit-fake\n");
        DockerDaemonCheck::Places places;
        places.desktopInstalledPath = root.filePath("opt/docker-desktop");
        places.engineMarkers = {root.filePath("lib/docker.service"), root.filePath("sbin/dockerd")};
        places.pkexecProgram = root.filePath("pkexec");
        places.procDir = root.filePath("proc");
        const DockerDaemonCheck::Facts facts = DockerDaemonCheck::gather(places);
        EXPECT_EQ(facts.desktopInstalled, c.desktop);
        EXPECT_EQ(facts.engineInstalled, c.engine);
        EXPECT_EQ(facts.polkitAgent, c.agent);
    }
}
