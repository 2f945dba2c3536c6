#pragma once

#include <QString>

#include <functional>
#include <vector>

class DockerASRService;

// The local language-model file inside the container: whether it is there, and fetching it with the
// container's own wget. The file is written under a temporary name of its own and moved into place
// only when the download succeeded, so a broken download is never taken for the model; an earlier
// download still running in the container is ended and its leftovers removed first. One download at a time:
// a caller asking while one runs gets that download's result.
class LocalModelFetcher {
public:
    using Completion = std::function<void(bool ok, const QString &message)>;

    explicit LocalModelFetcher(DockerASRService &service);

    void ensureLocalLLMModelPresent(Completion completion);
    void downloadLocalLLMModel(Completion completion);
    bool isDownloading() const { return !m_waiting.empty(); }

    // The shell commands run inside the container.
    QString presenceCommand() const;
    QString downloadCommand() const;
    static QString restartCommand() { return QStringLiteral("supervisorctl restart llm || true"); }
    // Quotes a word for bash so that nothing in it is expanded.
    static QString shellQuote(const QString &word);

private:
    void checkRunning(const QString &docker, std::function<void(bool running)> next);
    void finishDownload(bool ok, const QString &message);

    DockerASRService &m_service;
    std::vector<Completion> m_waiting;
};
