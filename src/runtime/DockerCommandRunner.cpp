/*
 * Runs command lines through a ProcessRunner and turns each result into an exit code and text. The
 * asynchronous calls build a request on the caller's thread, run it on the global queue and post
 * lines and completions to the main queue; runCommandSync() does its work in place. A command that
 * did not launch or ran out of time comes back with exit code -1 and the runner's description of
 * the cause.
 */
#include "runtime/DockerCommandRunner.h"

#include "core/Dispatch.h"
#include "platform/ProcessRunner.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <memory>
#include <mutex>

// processRunner is borrowed and not deleted here; queued commands keep a plain pointer to it, so
// it must outlive them.
DockerCommandRunner::DockerCommandRunner(QStringList dockerPaths, double defaultTimeout, ProcessRunner *processRunner)
    : m_dockerPaths(std::move(dockerPaths))
    , m_defaultTimeout(defaultTimeout)
    , m_processRunner(processRunner)
{
}

ProcessRunner &DockerCommandRunner::processRunner() const
{
    return m_processRunner ? *m_processRunner : ProcessRunner::shared();
}

// Tests the disk at each call, so a docker installed while the application runs is found without a
// restart.
bool DockerCommandRunner::isDockerInstalled() const
{
    for (const QString &path : m_dockerPaths)
        if (!path.isEmpty() && QFileInfo::exists(path))
            return true;
    return false;
}

QString DockerCommandRunner::dockerPath() const
{
    for (const QString &path : m_dockerPaths)
        if (!path.isEmpty() && QFileInfo::exists(path))
            return path;
    return QStringLiteral("docker");
}

// With Stateless, a sequence cut off at the end counts as an error instead of waiting for more
// bytes. Through ok the caller can tell valid empty input from invalid input, as both return an
// empty text.
QString DockerCommandRunner::decodeUtf8(const QByteArray &bytes, bool *ok)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // decode() is lazy and does its work when assigned to text, so the error can be asked for only
    // after that.
    const bool valid = !decoder.hasError();
    if (ok)
        *ok = valid;
    return valid ? text : QString();
}

QStringList DockerCommandRunner::splitLines(const QString &chunk)
{
    return chunk.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Output is kept even when the process timed out, but its error text gives way to the runner's
// description. An exit code of -1 from a launched process takes that description only if no error
// text could be decoded.
DockerCommandResult DockerCommandRunner::resultOf(const ProcessResult &r)
{
    DockerCommandResult result;
    result.exitCode = r.exitCode;
    result.output = decodeUtf8(r.standardOutput);
    result.error = decodeUtf8(r.standardError);
    if (!r.launched || r.timedOut) {
        result.exitCode = -1;
        result.error = r.errorDescription;
    } else if (r.exitCode == -1 && !r.errorDescription.isEmpty() && result.error.isEmpty()) {
        result.error = r.errorDescription;
    }
    return result;
}

void DockerCommandRunner::runCommand(const QString &path, const QStringList &arguments, Completion completion,
    double timeout)
{
    ProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    // Zero and negative values both select the default: with a default of 30, 0 gives 30 and 5
    // stays 5.
    request.timeoutSeconds = timeout > 0 ? timeout : m_defaultTimeout;
    ProcessRunner *runner = &processRunner();
    // Captures the process runner and not this, so the command can finish after this object is
    // gone. mutable lets the completion be moved on to the main queue.
    Dispatch::global([runner, request, completion = std::move(completion)]() mutable {
        const DockerCommandResult result = resultOf(runner->run(request));
        Dispatch::main([completion = std::move(completion), result] {
            if (completion)
                completion(result.exitCode, result.output, result.error);
        });
    });
}

void DockerCommandRunner::runCommandStreaming(const QString &path, const QStringList &arguments, LineSink lineSink,
    std::function<void(int)> completion, double timeout)
{
    runCommandStreamingWithEnv(path, arguments, std::nullopt, std::move(lineSink),
        [completion = std::move(completion)](int exitCode, const QString &) {
            if (completion)
                completion(exitCode);
        },
        timeout);
}

// Lines of both output streams go to the one sink; standard error is also collected for the
// completion.
void DockerCommandRunner::runCommandStreamingWithEnv(const QString &path, const QStringList &arguments,
    std::optional<QMap<QString, QString>> environment, LineSink lineSink,
    std::function<void(int, const QString &)> completion, double timeout)
{
    // The handlers and the final step share this, whichever threads they run on: the mutex guards
    // collectedError, and the shared pointer keeps it alive after this call returns.
    struct Shared {
        std::mutex mutex;
        QString collectedError;
    };
    auto shared = std::make_shared<Shared>();
    auto sink = std::make_shared<LineSink>(std::move(lineSink));
    // Each chunk is decoded and split on its own; a chunk that is not UTF-8 is dropped.
    auto passOn = [sink](const QString &text) {
        for (const QString &line : splitLines(text))
            Dispatch::main([sink, line] {
                if (*sink)
                    (*sink)(line);
            });
    };

    ProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.environment = std::move(environment);
    request.timeoutSeconds = timeout > 0 ? timeout : m_defaultTimeout;
    request.onStandardOutput = [passOn](const QByteArray &chunk) {
        bool ok = false;
        const QString text = decodeUtf8(chunk, &ok);
        if (ok)
            passOn(text);
    };
    request.onStandardError = [passOn, shared](const QByteArray &chunk) {
        bool ok = false;
        const QString text = decodeUtf8(chunk, &ok);
        if (!ok)
            return;
        {
            std::lock_guard lock(shared->mutex);
            shared->collectedError += text;
        }
        passOn(text);
    };
    ProcessRunner *runner = &processRunner();
    Dispatch::global([runner, request, shared, sink, completion = std::move(completion)]() mutable {
        const ProcessResult r = runner->run(request);
        int exitCode = r.exitCode;
        QString text;
        // The failure goes to the sink as a line before the completion is posted; error text
        // collected until then is not passed to the completion.
        if (!r.launched || r.timedOut) {
            exitCode = -1;
            text = r.errorDescription;
            const QString line = QStringLiteral("Error: ") + r.errorDescription;
            Dispatch::main([sink, line] {
                if (*sink)
                    (*sink)(line);
            });
        } else {
            std::lock_guard lock(shared->mutex);
            text = shared->collectedError;
        }
        Dispatch::main([completion = std::move(completion), exitCode, text] {
            if (completion)
                completion(exitCode, text);
        });
    });
}

DockerCommandResult DockerCommandRunner::runCommandSync(const QString &path, const QStringList &arguments,
    double timeout)
{
    ProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.timeoutSeconds = timeout > 0 ? timeout : m_defaultTimeout;
    return resultOf(processRunner().run(request));
}

bool DockerCommandRunner::startDetached(const QString &path, const QStringList &arguments)
{
    ProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    return processRunner().startDetached(request);
}
