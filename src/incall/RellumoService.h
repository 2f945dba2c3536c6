#pragma once

#include "core/Scheduler.h"
#include "incall/RLRellumoUseCase.h"
#include "incall/RellumoServiceDelegate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct NetworkResult;

// The process-wide live-context loop: while running, every 3.0 s (and once 2.0 s after the start)
// it posts the conversation with the chosen context sources to "/memory/live-context" and hands
// accepted replies to `delegate`, then `floatingDelegate`. Main thread only.
class RellumoService {
public:
    static constexpr double interval = 3.0;
    static constexpr double firstCycleDelay = 2.0;
    static constexpr double requestTimeout = 30.0;
    static constexpr int minFeedbackCharacters = 31;
    static constexpr double feedbackRepeatAfter = 15.0;
    static inline const QString logSource = QStringLiteral("RellumoService");

    static RellumoService &shared();
    RellumoService();
    ~RellumoService();

    // What one live-context request needs besides the user's settings.
    struct LiveContextInput {
        QString deviceId;
        std::optional<QString> contactEmail;
        QString transcript;
        QJsonArray documents;
        bool generateFeedback = false;
        RLRellumoUseCase useCase = RLRellumoUseCase::meeting;
        QMap<QString, bool> filters;
        QJsonArray pinnedItems;
        QString apiKey; // empty: none
    };
    // The twelve-key body; the prompt, endpoint and local flag come from the user's settings.
    static QJsonObject liveContextBody(const LiveContextInput &input);
    static QString customPrompt(RLRellumoUseCase useCase);
    // Characters as the user sees them (an emoji counts once).
    static int graphemeCount(const QString &text);
    static size_t transcriptHash(const QString &text);
    // elapsed: seconds since the last feedback request, nullopt when there was none.
    static bool shouldGenerateFeedback(bool inFlight, const QString &transcript, std::optional<double> elapsed,
                                       bool hashChanged);
    enum class ReplyOutcome { transportError, invalid, accepted };
    // Sorts a live-context reply; *object gets an accepted reply, *error a transport error.
    static ReplyOutcome classifyReply(const NetworkResult &result, QJsonObject *object, QString *error);

    std::weak_ptr<RellumoServiceDelegate> delegate;
    std::weak_ptr<RellumoServiceDelegate> floatingDelegate;
    QMap<QString, bool> contextFilters;
    std::optional<QString> contactEmail;
    RLRellumoUseCase useCase = RLRellumoUseCase::meeting;
    QJsonArray documentsPayload;
    QJsonArray pinnedItems;
    // The language-model key for the request; GeminiKeyManager's known key unless replaced (tests).
    std::function<QString()> apiKeyProvider;

    const QString &conversationTranscript() const { return m_conversationTranscript; }
    bool isRunning() const { return m_isRunning; }
    bool isFeedbackRequestInFlight() const { return m_isFeedbackRequestInFlight; }
    const std::optional<QDateTime> &lastFeedbackReceivedAt() const { return m_lastFeedbackReceivedAt; }

    void updateTranscript(const QString &text);
    void appendTurn(const QString &label, const QString &text);
    void start();
    void reset();
    // Forgets the words, documents and pinned items of the last conversation; the loop, if
    // running, goes on. For a new conversation: before a call's start, at the tab's Stop and New.
    void clearConversation();

private:
    void refreshCycle();
    void handleReply(const NetworkResult &result);

    QString m_conversationTranscript;
    bool m_isRunning = false;
    Timer m_refreshTimer;
    Timer m_firstCycleTimer;
    std::optional<double> m_lastFeedbackRequestAt; // uptime
    std::optional<QDateTime> m_lastFeedbackReceivedAt;
    bool m_isFeedbackRequestInFlight = false;
    size_t m_lastTranscriptHash = 0;
    std::shared_ptr<RellumoService *> m_self; // replies hold it weakly
};
