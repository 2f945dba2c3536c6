#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Checks at start-up that the four services a voice request needs answer: speech recognition, the
// language model, the agent and the cloud backend. The checks run at once side by side; each result
// is reported as it arrives, then the combined one. It never retries: the caller decides.
class ConnectionWarmupService {
public:
    struct ServiceStatus {
        bool asrReady = false;
        bool llmReady = false;
        bool agentReady = false;
        bool backendReady = false;
        bool operator==(const ServiceStatus &) const = default;
    };

    static ConnectionWarmupService &shared();
    ConnectionWarmupService();

    // Returns at once; the completion gets true when all four are ready, exactly once, on the main
    // thread, after every per-check report.
    void warmup(std::function<void(bool)> completion);

    bool isWarmedUp = false;
    ServiceStatus status;
    QString llmProvider = QStringLiteral("Off");
    QString llmServiceDisplayName = QStringLiteral("Natural language service (Off)");
    // Receives the whole status after each check, on the main thread.
    std::function<void(const ServiceStatus &)> onStatusChange;

    // Where the checks read the user's hosted-model key and the signed-in account's token; the
    // token comes from the account service unless replaced.
    std::function<QString()> apiKeyProvider;
    std::function<std::optional<QString>()> idTokenProvider;

private:
    struct Run;
    enum class Check { asr, llm, agent, backend };

    void checkASR(const std::shared_ptr<Run> &run);
    void checkAgent(const std::shared_ptr<Run> &run);
    void checkLLM(const std::shared_ptr<Run> &run);
    void checkBackend(const std::shared_ptr<Run> &run);
    void checkBackendAuthenticated(const std::shared_ptr<Run> &run);
    void warmupGemini(const QString &key, std::function<void(bool)> done);
    void setProvider(const QString &provider);
    // Records a check's result on the main thread, reports the status and, after the last, the total.
    void finish(const std::shared_ptr<Run> &run, Check check, bool ready);
};
