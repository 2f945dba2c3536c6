#include "platform/PosixProcessRunner.h"

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "platform/UserEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One run's child, shared with its time-out and with stopAll(), which may fire on other threads.
struct Child {
    std::mutex mutex;
    pid_t pid = 0;        // leader of its own process group once spawned
    bool exited = false;  // the run has seen the leader end; time-outs come too late from then on
    bool reaped = false;  // the leader's pid (and so the group id) may now belong to someone else
    bool timedOut = false;
    bool stopped = false;
    bool cancelled = false;

    void killGroupLocked()
    {
        if (pid > 0 && !reaped)
            ::kill(-pid, SIGKILL);
    }
};

std::mutex g_mutex;
std::set<std::shared_ptr<Child>> g_children;
QCoreApplication *g_hookedApp = nullptr;
bool g_closing = false;

void applicationClosing()
{
    {
        std::lock_guard lock(g_mutex);
        g_closing = true;
    }
    PosixProcessRunner::stopAll();
}

// Registers the child; false when the application is going away and nothing may start any more.
bool enroll(const std::shared_ptr<Child> &child)
{
    std::lock_guard lock(g_mutex);
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app != g_hookedApp) {
        // The application waits for the thread pool when it is destroyed, and a time-out cannot
        // fire then: kill what is left instead of waiting for it.
        qAddPostRoutine(applicationClosing);
        g_hookedApp = app;
        g_closing = false;
    }
    if (g_closing)
        return false;
    g_children.insert(child);
    return true;
}

void withdraw(const std::shared_ptr<Child> &child)
{
    std::lock_guard lock(g_mutex);
    g_children.erase(child);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(strerrordesc_np(error));
}

struct Output {
    int fd = -1;
    QByteArray *collected = nullptr;
    const std::function<void(const QByteArray &)> *sink = nullptr;

    // Reads what the pipe holds now; closes it at its end.
    void drain()
    {
        char buffer[65536];
        while (fd >= 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                const QByteArray chunk(buffer, qsizetype(n));
                *collected += chunk;
                if (*sink)
                    (*sink)(chunk);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            ::close(fd);
            fd = -1;
        }
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

bool leaderHasExited(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT: look without reaping, the group id must stay ours.
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

// The user's environment with the request's variables: never what the program set for itself.
std::vector<QByteArray> environmentOf(const ProcessRequest &request)
{
    std::vector<QByteArray> entries;
    const QProcessEnvironment env = UserEnvironment::forChildren(request.environment.value_or(QMap<QString, QString>{}));
    for (const QString &entry : env.toStringList())
        entries.push_back(entry.toLocal8Bit());
    return entries;
}

// Spawns the child, reads both pipes until it has exited, kills what it left in its group, reaps it.
// deadlineMs >= 0: the run kills the group itself once that many milliseconds have passed.
ProcessResult runChild(const ProcessRequest &request, Child &child, qint64 deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    ProcessResult result;
    const QByteArray program = QFile::encodeName(request.program);
    std::vector<QByteArray> argStore{program};
    for (const QString &a : request.arguments)
        argStore.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = environmentOf(request);
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result.errorDescription = QStringLiteral("Could not create pipes: ") + errorText(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input rather than one that never ends.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group id = the child's pid, set before exec: the group exists when posix_spawn returns.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    if (spawnError != 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.errorDescription = QStringLiteral("Could not launch %1: %2").arg(request.program, errorText(spawnError));
        return result;
    }
    result.launched = true;

    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard lock(child.mutex);
        child.pid = pid;
        // The time-out or stopAll() may have come while the child was being spawned.
        if (child.timedOut || child.stopped || child.cancelled)
            child.killGroupLocked();
    }

    Output stdOut{out[0], &result.standardOutput, &request.onStandardOutput};
    Output stdErr{err[0], &result.standardError, &request.onStandardError};
    for (int fd : {stdOut.fd, stdErr.fd})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    for (;;) {
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {stdOut.fd, stdErr.fd, pidfd})
            if (fd >= 0)
                fds[n++] = pollfd{fd, POLLIN, 0};
        // Without a pidfd the child's end is looked for every 20 ms.
        int wait = pidfd >= 0 ? -1 : 20;
        if (deadlineMs >= 0) {
            const qint64 left = deadlineMs - clock.elapsed();
            if (left <= 0) {
                std::lock_guard lock(child.mutex);
                if (!child.timedOut) {
                    child.timedOut = true;
                    child.killGroupLocked();
                }
            }
            wait = int(std::clamp<qint64>(left, 1, wait < 0 ? 1000 : wait));
        }
        const int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR && pidfd >= 0) {
            ::close(pidfd);
            pidfd = -1;
        }
        stdOut.drain();
        stdErr.drain();
        bool ended = false;
        if (pidfd >= 0) {
            for (nfds_t i = 0; i < n; ++i)
                if (fds[i].fd == pidfd && fds[i].revents)
                    ended = true;
        } else {
            ended = leaderHasExited(pid);
        }
        if (ended)
            break;
    }

    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    {
        std::lock_guard lock(child.mutex);
        child.exited = true;
        // Anything the command left running in its group goes with it; the leader is still a
        // zombie, so the group id cannot have been taken by anyone else.
        child.killGroupLocked();
        result.timedOut = child.timedOut;
        result.cancelled = child.cancelled && !child.timedOut;
        if (result.cancelled)
            result.errorDescription = QStringLiteral("The command was cancelled");
        else if (child.stopped && !child.timedOut)
            result.errorDescription = QStringLiteral("The command was stopped because the application is quitting");
        child.reaped = true;
    }
    // Everything the leader wrote is in the pipes by now; later writes of what was killed do not matter.
    stdOut.drain();
    stdErr.drain();
    stdOut.close();
    stdErr.close();
    if (pidfd >= 0)
        ::close(pidfd);
    int waited;
    do {
        waited = ::waitid(P_PID, id_t(pid), &info, WEXITED);
    } while (waited != 0 && errno == EINTR);

    if (result.timedOut || !result.errorDescription.isEmpty()) {
        result.exitCode = -1;
    } else if (waited != 0) {
        result.exitCode = -1;
        result.errorDescription = QStringLiteral("The exit status of %1 is unknown: %2").arg(request.program, errorText(errno));
    } else if (info.si_code == CLD_EXITED) {
        result.exitCode = info.si_status;
    } else {
        result.exitCode = -1;
        result.errorDescription = QStringLiteral("%1 crashed (signal %2)").arg(request.program).arg(info.si_status);
    }
    return result;
}

} // namespace

ProcessResult PosixProcessRunner::run(const ProcessRequest &request)
{
    ProcessResult result;
    if (!request.program.contains('/')) {
        result.errorDescription = QStringLiteral("The executable \"%1\" was not found").arg(request.program);
        return result;
    }
    auto child = std::make_shared<Child>();
    if (!enroll(child)) {
        result.errorDescription = QStringLiteral("The application is quitting");
        return result;
    }

    // Armed before the child exists, so it covers the launch too and is in place by the time the
    // child can be seen running.
    Timer timeout;
    if (request.timeoutSeconds > 0) {
        timeout = Scheduler::shared().after(request.timeoutSeconds, [child] {
            std::lock_guard lock(child->mutex);
            if (child->exited)
                return;
            child->timedOut = true;
            child->killGroupLocked();
        });
    }

    if (request.cancellation) {
        request.cancellation->setHandler([child] {
            std::lock_guard lock(child->mutex);
            if (child->exited)
                return;
            child->cancelled = true;
            child->killGroupLocked();
        });
    }

    // The main thread never waits for a process (it would stall the interface, and the time-out
    // fires there). Should it happen in a release build all the same, the time-out is kept by
    // the clock of the wait itself.
    Q_ASSERT_X(!Dispatch::isMainThread(), "ProcessRunner::run", "a process was run on the main thread");
    const bool ownDeadline = request.timeoutSeconds > 0 && Dispatch::isMainThread();
    result = runChild(request, *child, ownDeadline ? qint64(request.timeoutSeconds * 1000) : -1);

    if (timeout)
        timeout->invalidate();
    if (request.cancellation)
        request.cancellation->clearHandler();
    withdraw(child);
    if (result.timedOut) {
        result.exitCode = -1;
        result.errorDescription =
            QStringLiteral("The command timed out after %1 s and was stopped").arg(request.timeoutSeconds);
    }
    return result;
}

bool PosixProcessRunner::startDetached(const ProcessRequest &request)
{
    if (!request.program.contains('/'))
        return false;
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessEnvironment(UserEnvironment::forChildren(request.environment.value_or(QMap<QString, QString>{})));
    // Qt starts it in a session of its own, reaped by the system: nothing of ours waits for it or
    // ends it.
    return process.startDetached();
}

void PosixProcessRunner::shutDown()
{
    applicationClosing();
}

void PosixProcessRunner::stopAll()
{
    std::lock_guard lock(g_mutex);
    for (const std::shared_ptr<Child> &child : g_children) {
        std::lock_guard childLock(child->mutex);
        if (child->exited)
            continue;
        child->stopped = true;
        child->killGroupLocked();
    }
}

int PosixProcessRunner::runningCount()
{
    std::lock_guard lock(g_mutex);
    return int(g_children.size());
}
