#pragma once

#include "platform/ProcessRunner.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

// Runs the terminal's commands through the shared ProcessRunner, each on a thread of its own, with
// standard output and error collected in the order they are read and cut at a byte cap (the
// process is stopped there). Results come back on the main thread. Destroying the runner kills
// whatever it still runs and drops those results.
class ShellCommandRunner : public QObject {
public:
    struct Outcome {
        bool launched = false;
        bool timedOut = false;
        bool truncated = false;
        int exitCode = -1;
        QString text;   // the output, invalid UTF-8 replaced rather than dropped
        QString error;  // why the program did not start
    };
    using Completion = std::function<void(const Outcome &)>;
    // Builds the request on the worker thread; nothing = the program is missing (error says why).
    using RequestBuilder = std::function<std::optional<ProcessRequest>(QString *error)>;

    explicit ShellCommandRunner(qint64 outputCapBytes);
    ~ShellCommandRunner() override;

    void run(RequestBuilder builder, Completion completion);
    int running() const { return int(m_running.size()); }

    static QString decodeLossy(const QByteArray &bytes);

private:
    qint64 m_outputCap;
    std::set<std::shared_ptr<ProcessCancellation>> m_running; // main thread only
};
