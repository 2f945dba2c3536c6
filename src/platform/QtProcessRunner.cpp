/*
 * Runs a program to its end and returns its output, exit code or failure in one result. The
 * calling thread starts a QProcess and turns a local event loop, in which output is collected and
 * passed to the request's callbacks. An optional time-out timer posts its work back to that
 * thread, so the process and result are touched only there. As the loop also delivers the thread's
 * other events, unrelated handlers can run during a call.
 */
#include "platform/QtProcessRunner.h"

#include "core/Scheduler.h"

#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace {

// Shared between the run and its time-out, which fires on the main thread.
struct TimeoutState {
    // Guards both fields. Holding it while posting keeps the run from returning and destroying
    // context in between.
    std::mutex mutex;
    QObject *context = nullptr; // lives on the running thread; valid while active
    bool active = true;
};

} // namespace

ProcessResult QtProcessRunner::run(const ProcessRequest &request)
{
    ProcessResult result;
    // No search of PATH takes place: "ls" is refused here, while "/bin/ls" goes on.
    if (!request.program.contains('/')) {
        result.errorDescription = QStringLiteral("The executable \"%1\" was not found").arg(request.program);
        return result;
    }

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (request.environment) {
        // The request's variables are laid over the inherited environment, replacing those of the
        // same name and leaving the others.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = request.environment->cbegin(); it != request.environment->cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    // Runs in the child before the program starts and makes it leader of a new group whose id
    // equals its pid. The time-out relies on this when it signals -pid to reach the child's own
    // children too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QEventLoop loop;
    auto readOut = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        if (chunk.isEmpty())
            return;
        result.standardOutput += chunk;
        if (request.onStandardOutput)
            request.onStandardOutput(chunk);
    };
    auto readErr = [&] {
        const QByteArray chunk = process.readAllStandardError();
        if (chunk.isEmpty())
            return;
        result.standardError += chunk;
        if (request.onStandardError)
            request.onStandardError(chunk);
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readOut);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, readErr);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);

    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.errorDescription = process.errorString();
        return result;
    }
    result.launched = true;
    // The child gets an empty standard input rather than one that never ends.
    process.closeWriteChannel();

    // Declared after process, loop and result, so it is destroyed before them; a time-out call
    // still queued for it is then discarded and never uses dead references.
    QObject context;
    auto state = std::make_shared<TimeoutState>();
    state->context = &context;
    const qint64 pid = process.processId();
    Timer timeout;
    // Zero or a negative value means no time limit.
    if (request.timeoutSeconds > 0) {
        timeout = Scheduler::shared().after(request.timeoutSeconds, [state, &process, &loop, &result, pid] {
            std::lock_guard lock(state->mutex);
            if (!state->active)
                return;
            QMetaObject::invokeMethod(
                state->context,
                [&process, &loop, &result, pid] {
                    // The process may have ended between the posting of this call and its
                    // delivery; that run must not count as timed out.
                    if (process.state() == QProcess::NotRunning)
                        return;
                    result.timedOut = true;
                    ::kill(-pid_t(pid), SIGKILL);
                    process.kill();
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
    }

    // A process that has already finished has sent its signal, and a quit() before exec() has no
    // effect, so entering the loop then would wait forever.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    {
        std::lock_guard lock(state->mutex);
        state->active = false;
    }
    if (timeout)
        timeout->invalidate();

    if (result.timedOut) {
        // Reap the killed process; its remaining output does not matter any more.
        process.waitForFinished(3000);
        result.exitCode = -1;
        result.errorDescription =
            QStringLiteral("The command timed out after %1 s and was stopped").arg(request.timeoutSeconds);
        return result;
    }

    // Picks up output that arrived after the last ready signal. With nothing left, the callbacks
    // are not called.
    readOut();
    readErr();
    // An end by signal leaves no meaningful exit code, so -1 stands in for it.
    if (process.exitStatus() == QProcess::CrashExit) {
        result.exitCode = -1;
        result.errorDescription = process.errorString();
    } else {
        result.exitCode = process.exitCode();
    }
    return result;
}
