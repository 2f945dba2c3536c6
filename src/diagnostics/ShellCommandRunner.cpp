/*
 * Gives each command a detached thread and brings its outcome back to the main thread. m_running
 * holds a command's cancellation from run until its result returns, so that the destructor can
 * cancel whatever is left. The thread itself touches no member of the runner, which may be gone
 * before the command ends.
 */
#include "diagnostics/ShellCommandRunner.h"

#include "core/Dispatch.h"

#include <QPointer>

#include <thread>

ShellCommandRunner::ShellCommandRunner(qint64 outputCapBytes)
    : m_outputCap(outputCapBytes)
{
}

ShellCommandRunner::~ShellCommandRunner()
{
    for (const std::shared_ptr<ProcessCancellation> &c : m_running)
        c->cancel();
}

QString ShellCommandRunner::decodeLossy(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

void ShellCommandRunner::run(RequestBuilder builder, Completion completion)
{
    auto cancellation = std::make_shared<ProcessCancellation>();
    m_running.insert(cancellation);
    QPointer<ShellCommandRunner> self(this);
    // Copied here because the thread must not read a member of a runner that may no longer exist.
    const qint64 cap = m_outputCap;
    std::thread([self, cancellation, cap, builder = std::move(builder), completion = std::move(completion)] {
        Outcome outcome;
        QString error;
        std::optional<ProcessRequest> request = builder(&error);
        if (!request) {
            outcome.error = error;
        } else {
            // Both pipes feed one buffer in the order they are read, up to the cap.
            auto merged = std::make_shared<QByteArray>();
            auto truncated = std::make_shared<bool>(false);
            auto sink = [merged, truncated, cap, cancellation](const QByteArray &chunk) {
                if (*truncated)
                    return;
                // With a cap of 100 and 90 bytes held, a chunk of 30 adds its first 10, sets the
                // flag and cancels the process. Chunks that still arrive afterwards are ignored.
                const qint64 room = cap - merged->size();
                if (chunk.size() > room) {
                    merged->append(chunk.left(qsizetype(std::max<qint64>(room, 0))));
                    *truncated = true;
                    cancellation->cancel();
                    return;
                }
                merged->append(chunk);
            };
            request->onStandardOutput = sink;
            request->onStandardError = sink;
            request->cancellation = cancellation;
            const ProcessResult result = ProcessRunner::shared().run(*request);
            outcome.launched = result.launched;
            outcome.timedOut = result.timedOut;
            outcome.truncated = *truncated;
            outcome.exitCode = result.exitCode;
            // Decoding the buffer as a whole keeps a character intact when its bytes came in two
            // successive chunks.
            outcome.text = decodeLossy(*merged);
            if (!result.launched)
                outcome.error = result.errorDescription;
        }
        Dispatch::main([self, cancellation, completion, outcome] {
            if (!self)
                return;
            // Erased before the completion is called, so running() no longer counts this command
            // there.
            self->m_running.erase(cancellation);
            // A run stopped because the runner went away has nobody left to tell.
            if (cancellation->isCancelled() && !outcome.truncated)
                return;
            if (completion)
                completion(outcome);
        });
    }).detach();
}
