/*
 * Checks for a model file inside a running container and downloads it there, by handing shell
 * command lines to docker exec through the service. Both entry points first ask docker whether the
 * container runs and go on in callbacks wrapped by the service's bind(). Download callers gather
 * in one list that is emptied when the download ends, so those who arrive meanwhile share its
 * result.
 */
#include "runtime/LocalModelFetcher.h"

#include "runtime/DockerASRService.h"

#include <QFileInfo>
#include <QRegularExpression>

LocalModelFetcher::LocalModelFetcher(DockerASRService &service)
    : m_service(service)
{
}

QString LocalModelFetcher::shellQuote(const QString &word)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and reopens it: a'b becomes 'a'\''b'.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString LocalModelFetcher::presenceCommand() const
{
    return QStringLiteral("test -f ") + shellQuote(m_service.settings().modelPath);
}

QString LocalModelFetcher::downloadCommand() const
{
    const QString path = m_service.settings().modelPath;
    const QString folder = QFileInfo(path).path();
    // The temporary name extends this one, in the folder of the final path, so mv renames within
    // one folder and the final path gets a file only after wget succeeded. The presence test
    // relies on that.
    const QString partial = path + QStringLiteral(".part");
    // A download stopped from outside (docker exec killed) goes on inside the container: end it and
    // remove what earlier downloads left, then write to a name of this download's own. "[.]" keeps
    // the pattern from matching this very shell's command line.
    const QString earlier = QStringLiteral("wget -O ") + QRegularExpression::escape(path) + QStringLiteral("[.]part");
    // pkill fails when nothing matches, hence "|| true", without which a first download would stop
    // there. The ".*" stands outside the quotes so that the shell expands it. The arguments go in
    // through one arg() call, so a "%1" inside a path or URL is not replaced in turn.
    return QStringLiteral("mkdir -p %1 && { pkill -f -- %2 || true; } && rm -f -- %3 %3.* && tmp=$(mktemp %3.XXXXXX) "
                          "&& wget -O \"$tmp\" %4 && mv -f \"$tmp\" %5")
        .arg(shellQuote(folder), shellQuote(earlier), shellQuote(partial), shellQuote(m_service.settings().modelURL),
            shellQuote(path));
}

void LocalModelFetcher::checkRunning(const QString &docker, std::function<void(bool)> next)
{
    m_service.runCommand(docker,
        {QStringLiteral("inspect"), QStringLiteral("-f"), QStringLiteral("{{.State.Running}}"),
            m_service.settings().containerName},
        m_service.bind([next = std::move(next)](int exitCode, const QString &output, const QString &) {
            // A failing inspect, as for a container that does not exist, counts as not running.
            // The output ends in a newline, hence the trim.
            next(exitCode == 0 && output.trimmed() == QLatin1String("true"));
        }));
}

void LocalModelFetcher::ensureLocalLLMModelPresent(Completion completion)
{
    const QString docker = m_service.dockerPath();
    checkRunning(docker, [this, docker, completion = std::move(completion)](bool running) {
        if (!running) {
            completion(false, QStringLiteral("Unified Docker container is not running. Start Docker service first, "
                                             "then download the local model."));
            return;
        }
        m_service.runCommand(docker,
            {QStringLiteral("exec"), m_service.settings().containerName, QStringLiteral("bash"), QStringLiteral("-lc"),
                presenceCommand()},
            m_service.bind([completion](int exitCode, const QString &, const QString &) {
                if (exitCode == 0)
                    completion(true, QStringLiteral("Local LLM model already present."));
                else
                    completion(false, QStringLiteral("Local model not found. Click \u201CDownload model\u201D to fetch "
                                                     "Qwen/Qwen2.5-3B-Instruct-GGUF (~2GB)."));
            }));
    });
}

void LocalModelFetcher::downloadLocalLLMModel(Completion completion)
{
    // Asked before this caller joins the list, so the answer concerns earlier callers only.
    const bool alreadyRunning = isDownloading();
    m_waiting.push_back(std::move(completion));
    if (alreadyRunning)
        return;
    const QString docker = m_service.dockerPath();
    const QString container = m_service.settings().containerName;
    checkRunning(docker, [this, docker, container](bool running) {
        if (!running) {
            // Each way out of the download must come through finishDownload(), or the waiting
            // callers would never be answered.
            finishDownload(false, QStringLiteral("Unified Docker container is not running. Start it first from Setup \u2192 Docker."));
            return;
        }
        m_service.log(QStringLiteral("⬇️ Downloading local LLM model (Qwen2.5-3B-Instruct-GGUF)..."));
        m_service.runCommand(docker,
            {QStringLiteral("exec"), container, QStringLiteral("bash"), QStringLiteral("-lc"), downloadCommand()},
            m_service.bind([this, docker, container](int exitCode, const QString &output, const QString &error) {
                if (exitCode != 0) {
                    finishDownload(false, QStringLiteral("Download failed: ") + (error.isEmpty() ? output : error));
                    return;
                }
                m_service.log(QStringLiteral("✅ Model downloaded. Restarting LLM service\u2026"));
                m_service.runCommand(docker,
                    {QStringLiteral("exec"), container, QStringLiteral("bash"), QStringLiteral("-lc"), restartCommand()},
                    m_service.bind([this](int, const QString &, const QString &) {
                        // The restart's exit code does not change the result: the model file is
                        // already in place.
                        finishDownload(true, QStringLiteral("Model downloaded and LLM restart triggered."));
                    }));
            }),
            m_service.settings().modelDownloadTimeout);
    });
}

void LocalModelFetcher::finishDownload(bool ok, const QString &message)
{
    // The list is emptied before the calls, so a completion that asks for another download joins a
    // fresh list and leaves this loop undisturbed.
    std::vector<Completion> waiting;
    waiting.swap(m_waiting);
    for (const Completion &c : waiting)
        if (c)
            c(ok, message);
}
