/*
 * Checks how the cause of an unusable Docker is worked out from the result of a docker command and
 * from what is installed. classify is fed exit codes, error texts and hand-made Facts; gather and
 * polkitAgentRunning read a miniature file system built below a temporary folder, including a proc
 * tree. The last test covers the way from the os-release text to the install command, its
 * printable form and the distribution's name.
 */
#include "runtime/DockerDaemonCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
using State = DockerDaemonCheck::State;

// Creates the parent folders too, so a test can name a nested path such as proc/200/comm straight
// away.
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
    // The socket's path below .docker/desktop is what points at Docker Desktop when both runtimes
    // are installed; with noDaemon the same facts give engineStopped.
    const QString desktopSocket = "Cannot connect to the Docker daemon at unix:///home/u/.docker/desktop/docker.sock.";
    struct Case {
        int exitCode;
        QString error;
        bool desktop, engine;
        State state;
    };
    // An exit code of 0 wins over any error text, as the second row shows. After that a refused
    // socket counts before the installed runtimes, whatever its letter case. With a single runtime
    // installed the message's socket does not matter: noDaemon with Docker Desktop alone gives
    // desktopStopped.
    const Case cases[] = {
        {0, "", false, false, State::running},
        {0, refused, true, true, State::running},
        {1, refused, false, true, State::permissionDenied},
        {1, refused.toUpper(), true, false, State::permissionDenied},
        {1, noDaemon, false, true, State::engineStopped},
        {1, noDaemon, true, true, State::engineStopped},
        {1, desktopSocket, true, true, State::desktopStopped},
        {1, noDaemon, true, false, State::desktopStopped},
        // Only the docker client: neither runtime is there to start.
        {1, noDaemon, false, false, State::noRuntime},
        {1, desktopSocket, false, false, State::noRuntime},
        {-1, "", false, false, State::noRuntime},
        // Permission refused on something else than the socket is not the group's matter.
        {1, "open /root/.docker/config.json: permission denied", false, true, State::engineStopped},
        {-1, "", false, true, State::engineStopped}, // timed out or could not start
    };
    for (const Case &c : cases) {
        // The facts are filled in by hand, so this test needs neither files nor processes.
        DockerDaemonCheck::Facts facts;
        facts.desktopInstalled = c.desktop;
        facts.engineInstalled = c.engine;
        EXPECT_EQ(DockerDaemonCheck::classify(c.exitCode, c.error, facts), c.state)
            << c.exitCode << " " << c.error.toStdString() << " desktop " << c.desktop << " engine " << c.engine;
    }
}

TEST(DockerDaemonCheck, FactsFromTheFileSystemAndTheSessionsProcesses)
{
    const uid_t me = ::getuid();
    // Any uid other than the test's own will do, since it is only written as text into a status
    // file.
    const uid_t other = me + 1;
    struct Process {
        QString name;
        uid_t uid;
        QByteArray cmdline = {}; // empty: none
    };
    struct Case {
        const char *name;
        QStringList files;        // made below the folder
        QList<Process> processes; // <proc>/<pid>/comm and status
        bool desktop, engine, agent;
    };
    // The process names are at most 15 characters long because Linux cuts comm there:
    // polkit-gnome-authentication-agent-1 shows up as polkit-gnome-au. The agent is expected only
    // where pkexec exists as well, since the two are needed together to ask for a password.
    const Case cases[] = {
        {"nothing", {}, {{"bash", me}, {"Xorg", me}}, false, false, false},
        {"engine unit", {"lib/docker.service"}, {}, false, true, false},
        {"engine daemon program", {"sbin/dockerd"}, {}, false, true, false},
        {"desktop", {"opt/docker-desktop/bin"}, {}, true, false, false},
        {"gnome agent", {"pkexec"}, {{"bash", me}, {"polkit-gnome-au", me}}, false, false, true},
        {"kde agent", {"pkexec"}, {{"polkit-kde-auth", me}}, false, false, true},
        {"lxqt agent", {"pkexec"}, {{"lxqt-policykit-", me}}, false, false, true},
        {"xfce agent", {"pkexec"}, {{"xfce-polkit", me}}, false, false, true},
        {"hyprland agent", {"pkexec"}, {{"hyprpolkitagent", me}}, false, false, true},
        {"gnome shell", {"pkexec"}, {{"gnome-shell", me}}, false, false, true},
        // The system daemon answers no password prompt; nor does another user's agent.
        {"polkitd", {"pkexec"}, {{"polkitd", other}, {"polkitd", me}}, false, false, false},
        {"another user's agent", {"pkexec"}, {{"polkitd", other}, {"polkit-gnome-au", other}}, false, false, false},
        {"polkitd and this user's agent", {"pkexec"}, {{"polkitd", other}, {"polkit-mate-aut", me}}, false, false, true},
        {"agent named by its program", {"pkexec"},
            {{"agent-thread", me, QByteArray("/usr/libexec/polkit-gnome-authentication-agent-1") + '\0' + "--flag" + '\0'}}, false,
            false, true},
        {"a name with polkit in it", {"pkexec"}, {{"polkit-helper", me}, {"mypolkitthing", me}}, false, false, false},
        {"agent without pkexec", {}, {{"lxpolkit", me}}, false, false, false},
        {"pkexec without agent", {"pkexec"}, {{"bash", me}}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        for (const QString &f : c.files)
            writeFile(root.filePath(f), "x");
        // A freshly written file has no execute permission, so pkexec is given it here to pass for
        // a program.
        if (QFile::exists(root.filePath("pkexec")))
            QFile::setPermissions(root.filePath("pkexec"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        int pid = 100;
        // The processes get the folders proc/100, proc/101 and so on, in the order of the case.
        for (const Process &p : c.processes) {
            const QString dir = root.filePath(QStringLiteral("proc/%1").arg(pid++));
            writeFile(dir + "/comm", p.name.toUtf8() + "\n");
            // In the Uid line the four numbers are the real, effective, saved and file system uid.
            // One arg call replaces all four %2 marks, so they are equal here.
            writeFile(dir + "/status", QStringLiteral("Name:\t%1\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t%2\t%2\t%2\t%2\n")
                                           .arg(p.name)
                                           .arg(p.uid)
                                           .toUtf8());
            // The arguments in cmdline are separated by zero bytes. The one case that has it finds
            // the agent by its program path, as its comm says only agent-thread.
            if (!p.cmdline.isEmpty())
                writeFile(dir + "/cmdline", p.cmdline);
        }
        // This folder carries an agent's name but is not called by a number, so it is no process.
        // The cases with pkexec that expect no agent would fail if it were counted.
        writeFile(root.filePath("proc/self-not-a-pid/comm"), "polkit-gnome-au\n");
        // Every place set here lies below the temporary root, so what is installed on the machine
        // running the test has no say in the checked facts.
        DockerDaemonCheck::Places places;
        places.desktopInstalledPath = root.filePath("opt/docker-desktop");
        places.engineMarkers = {root.filePath("lib/docker.service"), root.filePath("sbin/dockerd")};
        places.pkexecProgram = root.filePath("pkexec");
        places.procDir = root.filePath("proc");
        places.osRelease = root.filePath("os-release");
        const DockerDaemonCheck::Facts facts = DockerDaemonCheck::gather(places);
        EXPECT_EQ(facts.desktopInstalled, c.desktop);
        EXPECT_EQ(facts.engineInstalled, c.engine);
        EXPECT_EQ(facts.polkitAgent, c.agent);
        EXPECT_TRUE(facts.engineInstall.isEmpty()) << "no os-release";
    }
}

// Both processes have this user's uid and a known agent name; the login session is the one thing
// that tells them apart.
TEST(DockerDaemonCheck, AnAgentInAnotherLoginSessionCannotAnswer)
{
    QTemporaryDir root;
    const QString me = QString::number(::getuid());
    // The session of the asking process itself is read from proc/self: it is 3.
    writeFile(root.filePath("proc/self/sessionid"), "3");
    writeFile(root.filePath("proc/200/comm"), "polkit-gnome-au\n");
    writeFile(root.filePath("proc/200/status"), ("Uid:\t" + me + "\t" + me + "\n").toUtf8());
    writeFile(root.filePath("proc/200/sessionid"), "7");
    // The agent of session 7 would show its password prompt on another login, so it does not
    // count.
    EXPECT_FALSE(DockerDaemonCheck::polkitAgentRunning(root.filePath("proc")));
    writeFile(root.filePath("proc/201/comm"), "polkit-gnome-au\n");
    writeFile(root.filePath("proc/201/status"), ("Uid:\t" + me + "\t" + me + "\n").toUtf8());
    writeFile(root.filePath("proc/201/sessionid"), "3");
    // Process 200 is still there; the added one in session 3 is enough to turn the answer.
    EXPECT_TRUE(DockerDaemonCheck::polkitAgentRunning(root.filePath("proc")));
}

TEST(DockerDaemonCheck, DockerEngineIsInstalledWithTheDistributionsPackageManager)
{
    struct Case {
        QByteArray osRelease;
        QStringList command;
        // The command as a user would type it: sudo in front and the program without its folder,
        // so /usr/bin/apt-get becomes "sudo apt-get". An empty command gives an empty text and not
        // a lone sudo.
        QString shown;
        // PRETTY_NAME is preferred, then NAME, then ID: the Debian row has all three and shows the
        // first, Linux Mint has no PRETTY_NAME, and arch has nothing but its ID.
        QString distribution;
    };
    // ID_LIKE lets a derived distribution use its family's command, as linuxmint does with "ubuntu
    // debian". Values may stand in double quotes, single quotes or none, and a line starting with
    // # is not read.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
            {"/usr/bin/apt-get", "install", "-y", "docker.io"}, "sudo apt-get install -y docker.io",
            "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\nPRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\n",
            {"/usr/bin/apt-get", "install", "-y", "docker.io"}, "sudo apt-get install -y docker.io", "Ubuntu 24.04.1 LTS"},
        {"ID=linuxmint\nID_LIKE=\"ubuntu debian\"\nNAME='Linux Mint'\n", {"/usr/bin/apt-get", "install", "-y", "docker.io"},
            "sudo apt-get install -y docker.io", "Linux Mint"},
        {"ID=fedora\nNAME=\"Fedora Linux\"\n", {"/usr/bin/dnf", "install", "-y", "moby-engine"},
            "sudo dnf install -y moby-engine", "Fedora Linux"},
        {"ID=arch\n", {"/usr/bin/pacman", "-S", "--noconfirm", "docker"}, "sudo pacman -S --noconfirm docker", "arch"},
        {"ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n",
            {"/usr/bin/zypper", "--non-interactive", "install", "docker"}, "sudo zypper --non-interactive install docker",
            "opensuse-tumbleweed"},
        // A distribution we know no package for, and no file.
        {"ID=gentoo\nNAME=Gentoo\n", {}, "", "Gentoo"},
        {"", {}, "", ""},
        {"# ID=debian\n", {}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.osRelease.toStdString());
        EXPECT_EQ(DockerDaemonCheck::engineInstallCommand(c.osRelease), c.command);
        EXPECT_EQ(DockerDaemonCheck::shellCommand(c.command), c.shown);
        EXPECT_EQ(DockerDaemonCheck::distributionName(c.osRelease), c.distribution);
    }
    QTemporaryDir root;
    writeFile(root.filePath("os-release"), cases[1].osRelease);
    // The places not set here keep their defaults, so only the two facts taken from os-release are
    // checked.
    DockerDaemonCheck::Places places;
    places.procDir = root.filePath("proc");
    places.osRelease = root.filePath("os-release");
    const DockerDaemonCheck::Facts facts = DockerDaemonCheck::gather(places);
    EXPECT_EQ(facts.engineInstall, cases[1].command);
    EXPECT_EQ(facts.distribution, "Ubuntu 24.04.1 LTS");
}
