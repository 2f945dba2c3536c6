#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Stops a run from another thread: its process group is killed and the run returns failed.
class ProcessCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // For runners: the handler runs on cancel(), or at once when already cancelled.
    void setHandler(std::function<void()> handler);
    void clearHandler();

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::function<void()> m_handler;
};

// One child process: a program given by its path and its arguments, one list item each. No shell
// takes part and the program is never looked up on the search path.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    // Variables added to or replacing the user's environment (UserEnvironment); none = the user's own.
    std::optional<QMap<QString, QString>> environment;
    // Seconds (on the shared Scheduler, counted from before the launch) after which the process and
    // everything in its process group are killed and the run reported failed; 0 or less = none.
    double timeoutSeconds = 0;
    // Called with each chunk as it is read, on the thread reading the pipes, one call at a time.
    std::function<void(const QByteArray &)> onStandardOutput;
    std::function<void(const QByteArray &)> onStandardError;
    // Optional; cancelling it ends the run like a time-out, without timedOut.
    std::shared_ptr<ProcessCancellation> cancellation;
};

struct ProcessResult {
    // The exit code of a normal exit; -1 when the process failed to launch, crashed or timed out.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Why the run failed when it did not exit by itself (launch error, crash, time-out).
    QString errorDescription;
    bool launched = false;
    bool timedOut = false;
    bool cancelled = false;
};

// Runs child processes. run() blocks the calling thread until the process has ended (or was killed
// at its time-out), its output read and the process reaped; it is never called on the main thread.
// startDetached() launches a process that outlives the application and that no one waits for
// (output, time-out and callbacks of the request are not used); callable from any thread.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const ProcessRequest &request) = 0;
    // False when the process could not be launched.
    virtual bool startDetached(const ProcessRequest &request) = 0;

    static ProcessRunner &shared();
    // Replaces the shared runner (tests); nullptr restores the QProcess one.
    static void setShared(ProcessRunner *runner);
};
