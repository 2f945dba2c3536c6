#pragma once

#include "core/CapturedContext.h"
#include "core/NetworkRequest.h"
#include "core/TranscriptionResult.h"
#include "core/User.h"
#include "core/LocalASRResult.h"
#include "core/ServiceError.h"
#include "voice/AgentStreamEventHandler.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ProfileSource;
class SSEClient;

// Turns the PCM of one voice request into the agent's streamed answer: speech recognition, then
// the prebuilt request with the transcript to the agent's stream endpoint; cleaned chunks go to
// the caller as they arrive, then one result or error. A successful stream is reported to the
// backend, counted for the periodic profile refresh and counted in the usage counters under the
// mode the agent answered in.
//
// Callbacks arrive off the main queue (the HTTP session's queue, then the stream's own queue).
// The counters and the current stream client live on one serial queue.
class TranscriptionService {
public:
    using Outcome = std::variant<TranscriptionResult, ServiceError>;
    using ChunkHandler = std::function<void(const QString &)>;
    using Completion = std::function<void(const Outcome &)>;
    using UserProvider = std::function<std::optional<User>()>;

    static inline const QString errorDomain = QStringLiteral("TranscriptionService");
    static constexpr int refreshInterval = 15;
    static constexpr double streamIdleTimeout = 120.0;
    static constexpr double reportTimeout = 10.0;

    // Without a profile source requests carry no profile and nothing is refreshed.
    explicit TranscriptionService(std::shared_ptr<ProfileSource> profiles = nullptr);
    ~TranscriptionService();
    TranscriptionService(const TranscriptionService &) = delete;
    TranscriptionService &operator=(const TranscriptionService &) = delete;

    // The signed-in account (e-mail for the bodies, token for the backend reports); none by default.
    void setCurrentUserProvider(UserProvider provider);

    std::shared_ptr<SSEClient> sseClient() const;
    int requestsSinceRefresh() const;
    bool isRefreshing() const;

    void transcribePCMStreaming(const QByteArray &pcmData, const QString &mode, const CapturedContext &context,
                                const std::optional<QString> &authToken, ChunkHandler onStreamChunk,
                                Completion completion, AgentStreamEventHandler::ActionSink onAction = {});

    // Everything of the agent's body that does not depend on the speech.
    QJsonObject buildStaticRequestBody(const QString &mode, const CapturedContext &context) const;
    NetworkRequest buildStreamRequest(const std::optional<QString> &authToken) const;

    void processTranscriptStreamingFast(const QString &transcript, const std::optional<VoiceMetadata> &metadata,
                                        const std::optional<VoiceMetadataProbs> &metadataProbs,
                                        const QList<VoiceEntity> &entities, const QString &mode,
                                        const CapturedContext &context, const QJsonObject &prebuiltBody,
                                        const NetworkRequest &prebuiltRequest, ChunkHandler onStreamChunk,
                                        Completion completion, AgentStreamEventHandler::ActionSink onAction = {});

    // Reporting (fire and forget; failures are only logged).
    void logTranscriptionToCloudBackend(const QString &transcript, const QString &processedText,
                                        const QString &requestedMode, const QString &detectedMode, bool autoDetected,
                                        bool success, const std::optional<QString> &errorMessage,
                                        const CapturedContext &context, qint64 audioDurationMs,
                                        const std::optional<VoiceMetadata> &voiceMetadata);
    void updateVoiceProfileInBackground(const QString &transcript, const QString &processedText, const QString &mode,
                                        const VoiceMetadataProbs &metadataProbs);
    void maybeRefreshProfilesInBackground();

    // The report bodies, as sent.
    QJsonObject logTranscriptionBody(const QString &transcript, const QString &processedText,
                                     const QString &requestedMode, const QString &detectedMode, bool autoDetected,
                                     bool success, const std::optional<QString> &errorMessage,
                                     const CapturedContext &context, qint64 audioDurationMs,
                                     const std::optional<VoiceMetadata> &voiceMetadata) const;
    static QJsonObject voiceProfileUpdateBody(const QString &userId, const QString &transcript,
                                              const QString &processedText, const QString &mode,
                                              const VoiceMetadataProbs &metadataProbs);

    struct State; // internal, shared with the request callbacks

private:
    NetworkRequest backendReport(const QString &path, const QJsonObject &body) const;
    std::optional<User> currentUser() const;

    std::shared_ptr<State> m_state;
};
