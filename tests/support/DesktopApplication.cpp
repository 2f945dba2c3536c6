/*
 * Starts an installed application on a temporary document and finds the window it brings to the
 * front. The constructor reports no failure itself: waitUntilFront does, by comparing the front
 * window's process with the started one through startedBy, and it fills in the pid and window that
 * the accessors return. Until it has succeeded both are 0. The destructor kills the whole process
 * group the application was started in.
 */
#include "support/DesktopApplication.h"

#include "platform/WindowSystem.h"
#include "support/TestUtil.h"

#include <QDBusInterface>
#include <QFile>
#include <QStandardPaths>

#include <signal.h>

DesktopApplication::DesktopApplication(const QString &program, const QStringList &arguments, const QString &documentText)
{
    m_document = m_dir.filePath(QStringLiteral("document.txt"));
    QFile file(m_document);
    if (file.open(QIODevice::WriteOnly))
        file.write(documentText.toUtf8());
    // Closed before the start, so that the application finds the full text on disk.
    file.close();
    QStringList args;
    for (const QString &a : arguments)
        args << QString(a).replace(QStringLiteral("{file}"), m_document);
    // The accessibility bus runs before applications start, as in a desktop session.
    QDBusInterface("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus").call("GetAddress");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that whatever it starts goes with it.
    m_process.setChildProcessModifier([] { setpgid(0, 0); });
    m_process.start(QStandardPaths::findExecutable(program), args);
    m_process.waitForStarted(10000);
}

DesktopApplication::~DesktopApplication()
{
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    if (m_pid > 0 && m_pid != m_process.processId())
        ::kill(pid_t(m_pid), SIGKILL);
}

namespace {
// Whether pid is the started process or one of its descendants (a launcher script that starts the
// application proper).
bool startedBy(qint64 pid, qint64 ancestor)
{
    // Climbs from pid through its parents until it meets the ancestor. It stops at process 1 and
    // after 16 steps, so a chain that changes while it is read cannot keep it going.
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
        if (pid == ancestor)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // pid (comm) state ppid …: the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Counts from the last closing parenthesis: "812 (my (x) sh) S 700 812" leaves "S 700
        // 812", whose second field, 700, is the parent.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2)
            return false;
        pid = rest.at(1).toLongLong();
    }
    return false;
}
} // namespace

bool DesktopApplication::installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString DesktopApplication::output() const
{
    // Reading takes the output out of the process's buffer, so a second call returns only what
    // came since. waitUntilFront uses it up too when it fills in why.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).readAll());
}

bool DesktopApplication::waitUntilFront(int timeoutMs, QString *why)
{
    WindowSystem &ws = WindowSystem::shared();
    const qint64 own = m_process.processId();
    const bool up = waitUntil(
        [&] {
            const auto front = ws.frontmostApplication();
            const quint64 focused = ws.focusedWindow();
            // The front application alone is not enough: a window must hold the focus as well, or
            // there would be no window to keep in m_window.
            if (!front || focused == 0 || !startedBy(front->pid, own))
                return false;
            m_pid = front->pid;
            m_window = focused;
            return true;
        },
        timeoutMs);
    if (!up && why) {
        const auto front = ws.frontmostApplication();
        *why = QStringLiteral("no window of %1 came to the front (front: %2); output: %3")
                   .arg(m_process.program(), front ? front->name : QStringLiteral("none"), output());
    }
    return up;
}
