#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ProcessRunner;

struct DockerCommandResult {
    int exitCode = -1;
    QString output; // standard output as UTF-8 (empty when not valid UTF-8)
    QString error;  // standard error as UTF-8, or why the command did not run to its end
};

// Finds the docker command line and runs commands (docker and a few system tools) as child
// processes, argv only, each with a time-out. The asynchronous runners work on the global queue and
// call their completions on the main queue.
class DockerCommandRunner {
public:
    using Completion = std::function<void(int exitCode, const QString &output, const QString &error)>;
    using LineSink = std::function<void(const QString &line)>;

    // processRunner nullptr = the shared one (looked up at each command).
    DockerCommandRunner(QStringList dockerPaths, double defaultTimeout, ProcessRunner *processRunner = nullptr);

    // A file exists at one of the paths; only existence is tested.
    bool isDockerInstalled() const;
    // The first path at which a file exists, else the bare name "docker" (which then fails to launch).
    QString dockerPath() const;

    // timeout 0 = the default time-out.
    void runCommand(const QString &path, const QStringList &arguments, Completion completion, double timeout = 0);
    // Each non-empty line of each output chunk goes to lineSink on the main queue as it comes.
    void runCommandStreaming(const QString &path, const QStringList &arguments, LineSink lineSink,
        std::function<void(int exitCode)> completion, double timeout = 0);
    // The completion's text is the collected standard error, or the launch error's description.
    void runCommandStreamingWithEnv(const QString &path, const QStringList &arguments,
        std::optional<QMap<QString, QString>> environment, LineSink lineSink,
        std::function<void(int exitCode, const QString &text)> completion, double timeout = 0);
    // Blocks the calling thread until the process has ended or was killed at its time-out.
    DockerCommandResult runCommandSync(const QString &path, const QStringList &arguments, double timeout = 0);

    // Launches a command that no one waits for and that outlives the application.
    bool startDetached(const QString &path, const QStringList &arguments);

    // Strict UTF-8: anything that is not valid UTF-8 gives an empty text.
    static QString decodeUtf8(const QByteArray &bytes, bool *ok = nullptr);
    // The non-empty lines of a chunk split at every line feed.
    static QStringList splitLines(const QString &chunk);

    double defaultTimeout() const { return m_defaultTimeout; }

private:
    ProcessRunner &processRunner() const;
    static DockerCommandResult resultOf(const struct ProcessResult &r);

    QStringList m_dockerPaths;
    double m_defaultTimeout;
    ProcessRunner *m_processRunner;
};
