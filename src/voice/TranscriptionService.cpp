/*
 * Turns recorded speech into a streamed assistant reply and reports the finished exchange to the
 * backend. transcribePCMStreaming prepares the request body and headers, runs local speech
 * recognition, then hands the transcript to processTranscriptStreamingFast, which feeds stream
 * events to an AgentStreamEventHandler and gives the kept text to the completion. Callbacks can
 * outlive the service, so they hold State weakly and pin it while they use the service; the
 * destructor waits for those pins. The current stream, the user provider and the refresh counters
 * are shared through State's serial queue. Reports and the profile refresh follow a successful
 * answer only.
 */
#include "voice/TranscriptionService.h"

#include "core/BearerAuthorization.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "core/DeviceIdManager.h"
#include "core/SSEClient.h"
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "voice/AgentStreamEventHandler.h"
#include "core/ConsoleLine.h"
#include "core/GraphemeText.h"
#include "core/LocalASRService.h"
#include "voice/ProfileSource.h"
#include "accounts/VoiceIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <shared_mutex>

// Kept apart from the service behind a shared_ptr, so that a late callback can look at it through
// a weak_ptr without touching a service that may have been destroyed.
struct TranscriptionService::State {
    SerialQueue queue{QStringLiteral("com.quovell.transcription.state")};
    // The fields below belong to `queue`.
    std::shared_ptr<SSEClient> sseClient;
    // Counts successful, non-empty answers; it goes back to 0 when a refresh starts, not when one
    // ends.
    int requestsSinceRefresh = 0;
    // True from the decision to refresh until the refresh calls its done callback; while it is
    // true no second refresh starts.
    bool isRefreshing = false;
    // May be empty, in which case currentUser reports no user.
    UserProvider userProvider;
    std::shared_ptr<ProfileSource> profiles; // set once, before any request
    // Callbacks that use the service hold this shared; the destructor waits for them.
    std::shared_mutex lifetime;
    // Written under the exclusive lifetime lock and read under the shared one. It is needed
    // because weak.lock() can still succeed after the destructor has run, while some other holder
    // keeps State in memory.
    bool dead = false;
};

namespace {
// The service, pinned for the duration of a callback; empty once it is gone.
struct Pin {
    // Must stay declared before the lock: members are destroyed in reverse order, so the mutex is
    // released before the reference that keeps it in memory is dropped.
    std::shared_ptr<TranscriptionService::State> state;
    std::shared_lock<std::shared_mutex> lock;
    explicit operator bool() const { return bool(state); }
};

// While the returned Pin lives, the destructor cannot finish, so a callback may use its captured
// `this`. A thread that holds a Pin must not destroy the service, as the destructor would wait for
// that thread's own lock.
Pin pin(const std::weak_ptr<TranscriptionService::State> &weak)
{
    auto state = weak.lock();
    if (!state)
        return {};
    // Waits if the destructor holds the lock exclusively; the check of dead after it then sees the
    // final value. Testing dead before locking would let the service go between the two steps.
    std::shared_lock lock(state->lifetime);
    if (state->dead)
        return {};
    return Pin{std::move(state), std::move(lock)};
}
} // namespace

namespace {

void log(LogLevel level, const QString &message, const QString &source = QStringLiteral("Transcription"))
{
    Logger::shared().log(source, level, message);
}

// Text stored under a key, present even when empty.
std::optional<QString> storedText(const QString &key)
{
    // A value stored under the key with another type counts as absent, while a stored empty string
    // is returned as an empty string. Callers that must not send an empty value have to test for
    // it themselves.
    const UserDefaults &d = UserDefaults::standard();
    if (d.typeOf(key) != UserDefaults::Type::String)
        return std::nullopt;
    return d.stringForKey(key);
}

// Folds "absent" and "stored but empty" into one empty string, so callers need a single isEmpty
// test before they add a field.
QString nonEmptyText(const QString &key)
{
    return storedText(key).value_or(QString());
}

QJsonArray localFilesArray(const CapturedContext &context)
{
    QJsonArray files;
    for (const LocalFileContext &f : context.localFiles)
        files.append(QJsonObject::fromVariantMap(f.toDict()));
    return files;
}

// Qt gives the zone as an IANA identifier in bytes; it can be empty when the system zone cannot be
// determined.
QString systemTimeZoneId()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

} // namespace

TranscriptionService::TranscriptionService(std::shared_ptr<ProfileSource> profiles)
    : m_state(std::make_shared<State>())
{
    // May be null: the request body then leaves out the profile fields, and a periodic refresh
    // ends as soon as it is decided on.
    m_state->profiles = std::move(profiles);
}

// Blocks until each callback that has pinned the service is done, then marks it dead so that later
// ones turn back. The lock is a local, so it is released before m_state is destroyed.
TranscriptionService::~TranscriptionService()
{
    std::unique_lock lock(m_state->lifetime);
    m_state->dead = true;
}

void TranscriptionService::setCurrentUserProvider(UserProvider provider)
{
    // Synchronous, so a request started after this returns already sees the new provider.
    m_state->queue.sync([&] { m_state->userProvider = std::move(provider); });
}

std::optional<User> TranscriptionService::currentUser() const
{
    // The provider is copied out on the queue and called off it. Calling it on the queue would
    // hold up the other users of the state and could deadlock if the provider asked this service
    // for something.
    UserProvider provider = m_state->queue.syncValue<UserProvider>([this] { return m_state->userProvider; });
    return provider ? provider() : std::nullopt;
}

// Null when no stream is current. The returned reference keeps the client alive even if the stream
// ends and its entry is cleared meanwhile.
std::shared_ptr<SSEClient> TranscriptionService::sseClient() const
{
    return m_state->queue.syncValue<std::shared_ptr<SSEClient>>([this] { return m_state->sseClient; });
}

int TranscriptionService::requestsSinceRefresh() const
{
    return m_state->queue.syncValue<int>([this] { return m_state->requestsSinceRefresh; });
}

bool TranscriptionService::isRefreshing() const
{
    return m_state->queue.syncValue<bool>([this] { return m_state->isRefreshing; });
}

// Gathers what is known before the transcript exists: settings, identity and the captured context.
// Since it runs before recognition starts, a setting changed while speech is being recognised does
// not affect this request. Optional fields are left out rather than sent empty, with the
// exceptions of a stored time zone, endpoint, style prompt or workspace path, which go out as they
// are.
QJsonObject TranscriptionService::buildStaticRequestBody(const QString &mode, const CapturedContext &context) const
{
    // The same device identifier fills both user_id and device_id; the signed-in account appears
    // in the body only through user_email.
    const QString deviceId = VoiceIdentity::deviceId();
    QJsonObject body{
        {QStringLiteral("mode"), mode},
        {QStringLiteral("user_id"), deviceId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("user_timezone"), storedText(QStringLiteral("vesk_user_timezone")).value_or(systemTimeZoneId())},
        {QStringLiteral("stream"), true},
        {QStringLiteral("app_context"), context.toJSON()},
    };
    // A duration of 0 or less is left out instead of being sent as a real length.
    if (context.audioDurationMs >= 1)
        body.insert(QStringLiteral("audio_duration_ms"), context.audioDurationMs);
    if (const auto user = currentUser())
        body.insert(QStringLiteral("user_email"), user->email);
    for (const auto &[key, pref] : {std::pair{"user_name", "vesk_user_name"}, std::pair{"user_location", "vesk_user_location"},
                                    std::pair{"user_personality", "vesk_user_personality"}}) {
        const QString value = nonEmptyText(QLatin1String(pref));
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    }
    if (const ProfileSource *profiles = m_state->profiles.get()) {
        // The style is sent whenever the optional holds a value, the summary below only when it
        // has text.
        if (const auto style = profiles->archetypeStylePrompt())
            body.insert(QStringLiteral("user_archetype_style"), *style);
        const QString summary = profiles->voiceProfileSummary();
        if (!summary.isEmpty())
            body.insert(QStringLiteral("voice_profile_summary"), summary);
    }
    const QJsonObject prompts = VoiceIdentity::customPrompts();
    if (!prompts.isEmpty())
        body.insert(QStringLiteral("custom_prompts"), prompts);
    body.insert(QStringLiteral("custom_temperatures"), VoiceIdentity::modeTemperatures());
    const QString key = VoiceIdentity::geminiApiKey();
    if (!key.isEmpty())
        body.insert(QStringLiteral("gemini_api_key"), key);
    // Presence decides here, not content: an endpoint stored as an empty string is still sent.
    if (const auto endpoint = storedText(QStringLiteral("pref_llmEndpoint")))
        body.insert(QStringLiteral("custom_llm_url"), *endpoint);
    // The flag is always sent. It is true only for a value stored as a boolean true; a missing
    // value, or one of another type such as the string "true", gives false.
    const UserDefaults &d = UserDefaults::standard();
    const bool useLocal = d.typeOf(QStringLiteral("pref_useLocalLLM")) == UserDefaults::Type::Bool
        && d.boolForKey(QStringLiteral("pref_useLocalLLM"));
    body.insert(QStringLiteral("use_local_llm"), useLocal);
    if (!context.localFiles.isEmpty())
        body.insert(QStringLiteral("local_files"), localFilesArray(context));
    if (!context.workspaceFiles.isEmpty())
        body.insert(QStringLiteral("workspace_files"), QJsonArray::fromStringList(context.workspaceFiles));
    if (context.workspacePath)
        body.insert(QStringLiteral("workspace_path"), *context.workspacePath);
    return body;
}

// Holds the address and headers but no body; processTranscriptStreamingFast copies it and fills in
// the body once the transcript is known.
NetworkRequest TranscriptionService::buildStreamRequest(const std::optional<QString> &authToken) const
{
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/process/stream")), "POST",
                           streamIdleTimeout);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "text/event-stream");
    setBearerAuthorization(request, authToken);
    // A stored identifier that is not a valid one never goes into a header.
    if (const QString id = VoiceIdentity::deviceId(); DeviceIdManager::isValidDeviceId(id))
        request.setHeader("X-Device-Id", id.toUtf8());
    return request;
}

// Returns before the answer is ready, apart from the invalid address case, where the completion
// runs before this returns. Chunks and actions arrive through their handlers as the reply streams
// in; the completion then gets either a result or a ServiceError. If the service is destroyed
// first, the completion may not be called at all.
void TranscriptionService::transcribePCMStreaming(const QByteArray &pcmData, const QString &mode,
                                                  const CapturedContext &context,
                                                  const std::optional<QString> &authToken, ChunkHandler onStreamChunk,
                                                  Completion completion, AgentStreamEventHandler::ActionSink onAction)
{
    // Calling an empty std::function throws, so a missing completion becomes one that does nothing
    // and the paths below can call it without a test.
    if (!completion)
        completion = [](const Outcome &) {};
    log(LogLevel::info, QStringLiteral("Starting streaming pipeline (PCM: %1 bytes)").arg(pcmData.size()));
    const QJsonObject prebuiltBody = buildStaticRequestBody(mode, context);
    const NetworkRequest prebuiltRequest = buildStreamRequest(authToken);
    // The scheme is tested as well because QUrl accepts a relative address: "/process/stream"
    // alone is valid but has an empty scheme and names no host to connect to.
    if (!prebuiltRequest.url.isValid() || prebuiltRequest.url.scheme().isEmpty()) {
        completion(ServiceError{errorDomain, 1, QStringLiteral("Invalid streaming URL")});
        return;
    }

    std::weak_ptr<State> weak = m_state;
    LocalASRService::shared().transcribePCM(
        pcmData, 16000,
        [this, weak, mode, context, prebuiltBody, prebuiltRequest, onStreamChunk = std::move(onStreamChunk),
         completion = std::move(completion), onAction = std::move(onAction)](const LocalASRService::Outcome &outcome) {
            // This pin is a temporary that ends with the condition, so the completions below run
            // without it. A completion may therefore destroy the service without waiting for its
            // own lock.
            if (!pin(weak))
                return; // the service is gone: nobody waits for the answer
            if (const auto *error = std::get_if<ServiceError>(&outcome)) {
                log(LogLevel::error, QStringLiteral("ASR failed: ") + error->description);
                completion(*error);
                return;
            }
            const auto &asr = std::get<LocalASRResult>(outcome);
            log(LogLevel::info,
                QStringLiteral("ASR done: \"%1\"").arg(GraphemeText::prefix(asr.transcript, 60)));
            // Silence is a success with empty text, not an error. No request goes to the
            // assistant, nothing is reported, and the answer does not count towards the next
            // profile refresh.
            if (asr.transcript.isEmpty()) {
                TranscriptionResult empty;
                empty.mode = mode;
                completion(empty);
                return;
            }
            // Pinned anew because the service may have gone since the first check, and held for
            // the whole call because it runs through the captured `this`.
            Pin alive = pin(weak);
            if (!alive)
                return;
            processTranscriptStreamingFast(asr.transcript, asr.metadata, asr.metadataProbs, asr.entities, mode,
                                           context, prebuiltBody, prebuiltRequest, onStreamChunk, completion, onAction);
        });
}

// Completes the prepared body with what recognition found, then starts the stream. The caller must
// keep the service pinned or otherwise alive until this returns; the callbacks set up here do
// their own pinning.
void TranscriptionService::processTranscriptStreamingFast(
    const QString &transcript, const std::optional<VoiceMetadata> &metadata,
    const std::optional<VoiceMetadataProbs> &metadataProbs, const QList<VoiceEntity> &entities, const QString &mode,
    const CapturedContext &context, const QJsonObject &prebuiltBody, const NetworkRequest &prebuiltRequest,
    ChunkHandler onStreamChunk, Completion completion, AgentStreamEventHandler::ActionSink onAction)
{
    log(LogLevel::info, QStringLiteral("Firing LLM stream (fast path)..."));
    // Works on a copy; the recognition fields are left out when recognition gave none, so their
    // absence differs from an empty value.
    QJsonObject body = prebuiltBody;
    body.insert(QStringLiteral("transcript"), transcript);
    if (metadata)
        body.insert(QStringLiteral("voice_metadata"), QJsonObject::fromVariantMap(metadata->toDictionary()));
    if (metadataProbs)
        body.insert(QStringLiteral("voice_metadata_probs"), QJsonObject::fromVariantMap(metadataProbs->toDictionary()));
    if (!entities.isEmpty()) {
        QJsonArray list;
        for (const VoiceEntity &e : entities)
            list.append(QJsonObject::fromVariantMap(e.toDictionary()));
        body.insert(QStringLiteral("entities"), list);
    }

    NetworkRequest request = prebuiltRequest;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    // Shared by both stream callbacks: the first feeds it events, the second reads the text, mode
    // and action count it has gathered.
    auto handler = std::make_shared<AgentStreamEventHandler>(mode, std::move(onStreamChunk));
    if (onAction)
        handler->setActionSink(std::move(onAction));
    auto client = std::make_shared<SSEClient>();
    // Stored before the stream starts. If it were stored afterwards, a stream that ended at once
    // would find no entry to clear, and the finished client would then stay recorded as current.
    // The entry also keeps a reference after this function's own one is gone.
    m_state->queue.sync([&] { m_state->sseClient = client; });

    std::weak_ptr<State> weak = m_state;
    client->stream(
        request,
        // Once the service is gone, nobody waits for the answer: later events go nowhere.
        [weak, handler](const QByteArray &payload) {
            if (Pin alive = pin(weak))
                handler->handle(payload);
        },
        [this, weak, weakClient = std::weak_ptr<SSEClient>(client), handler, transcript, metadata, metadataProbs, mode,
         context, completion](const std::optional<NetworkError> &error) {
            // Held from here until just before either completion, covering the queue access and
            // the handler's last output.
            Pin alive = pin(weak);
            if (!alive)
                return;
            {
                // Only this request's own client is forgotten; a newer stream keeps its entry.
                auto &state = alive.state;
                state->queue.sync([&] {
                    // If the client is already gone, lock() gives null, which matches only an
                    // entry that is empty too; a newer client never compares equal, so it is kept.
                    if (state->sseClient == weakClient.lock())
                        state->sseClient.reset();
                });
            }
            const auto &values = handler->state();
            // A reply that ended inside an event (its last event cut short) broke off as surely as
            // one whose connection failed.
            const std::optional<NetworkError> failure = error ? error
                : values.lastEventUnreadable
                ? std::optional(NetworkError::transport(NetworkError::connectionLost,
                      QStringLiteral("The reply ended inside an event")))
                : std::nullopt;
            // A connection error takes precedence over a cut event. For example, a connection that
            // closes normally halfway through an event gives no error, but lastEventUnreadable
            // turns it into connectionLost. On this path the held-back text is not released, and
            // no report, refresh count or usage count follows.
            if (failure) {
                // Released before the completion, which may destroy the service: with the pin
                // still held, the destructor would wait for this very thread.
                alive = Pin{};
                // Covers error statuses too: the agent's failure is the user's error and is not reported.
                log(LogLevel::error, QStringLiteral("Streaming error: ") + failure->description);
                completion(ServiceError::from(*failure, ServiceError::Peer::assistant));
                return;
            }
            // Text held back in case it began a command's tag goes on before the answer completes.
            handler->finish();
            log(LogLevel::info, QStringLiteral("Streaming complete: %1 chars").arg(values.keptText.characters()));
            // Let go for the same reason as on the failure path. The handler's values stay
            // readable without it, since this callback owns a reference to the handler.
            alive = Pin{};
            TranscriptionResult result;
            // Joined once, here: the reports below share it.
            const QString kept = values.keptText.text();
            result.text = kept;
            result.mode = values.detectedMode;
            result.autoDetected = values.autoDetected;
            result.transcript = transcript;
            result.actionCount = values.actions;
            result.replyId = values.replyId;
            completion(result);
            // The reports go out once the answer is on its way: the body of a long answer takes a
            // while to build.
            if (Pin again = pin(weak)) {
                // Recognition does not always give probabilities, and without them there is no
                // profile update. The history report below goes out either way.
                if (metadataProbs)
                    updateVoiceProfileInBackground(transcript, kept, values.detectedMode, *metadataProbs);
                maybeRefreshProfilesInBackground();
                // Both modes are reported: the one the caller asked for and the one the reply
                // settled on, which can differ.
                logTranscriptionToCloudBackend(transcript, kept, mode, values.detectedMode,
                                               values.autoDetected, true, std::nullopt, context,
                                               context.audioDurationMs, metadata);
                // The counters are read and written on the main thread only.
                Dispatch::main([detected = values.detectedMode] { UsageCounters::countVoiceCommand(detected); });
            }
        });
}

// Describes one finished exchange for the history. The user's name, place, time zone and account
// are read now, not taken from the request body, so a change made during the stream shows up here.
QJsonObject TranscriptionService::logTranscriptionBody(const QString &transcript, const QString &processedText,
                                                       const QString &requestedMode, const QString &detectedMode,
                                                       bool autoDetected, bool success,
                                                       const std::optional<QString> &errorMessage,
                                                       const CapturedContext &context, qint64 audioDurationMs,
                                                       const std::optional<VoiceMetadata> &voiceMetadata) const
{
    const QString deviceId = VoiceIdentity::deviceId();
    QJsonObject body{
        {QStringLiteral("user_id"), deviceId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("mode"), requestedMode},
        {QStringLiteral("detected_mode"), detectedMode},
        {QStringLiteral("auto_detected"), autoDetected},
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("processed_text"), processedText},
        {QStringLiteral("success"), success},
        {QStringLiteral("app_context"), context.toJSON()},
    };
    if (audioDurationMs > 0)
        body.insert(QStringLiteral("audio_duration_ms"), audioDurationMs);
    if (errorMessage)
        body.insert(QStringLiteral("error"), *errorMessage);
    if (const auto user = currentUser())
        body.insert(QStringLiteral("user_email"), user->email);
    for (const auto &[key, pref] : {std::pair{"user_name", "vesk_user_name"}, std::pair{"user_location", "vesk_user_location"}}) {
        const QString value = nonEmptyText(QLatin1String(pref));
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    }
    // A time zone stored as an empty string does not fall back to the system's, because value_or
    // replaces only an absent value. The key is then left out, whereas the streaming request would
    // send it empty.
    const QString timezone = storedText(QStringLiteral("vesk_user_timezone")).value_or(systemTimeZoneId());
    if (!timezone.isEmpty())
        body.insert(QStringLiteral("user_timezone"), timezone);
    if (!context.localFiles.isEmpty())
        body.insert(QStringLiteral("local_files"), localFilesArray(context));
    if (voiceMetadata)
        body.insert(QStringLiteral("voice_metadata"), QJsonObject::fromVariantMap(voiceMetadata->toDictionary()));
    return body;
}

// Works from its arguments alone. The probabilities are required here, unlike in the history
// report, so the caller must have them before it asks for an update.
QJsonObject TranscriptionService::voiceProfileUpdateBody(const QString &userId, const QString &transcript,
                                                         const QString &processedText, const QString &mode,
                                                         const VoiceMetadataProbs &metadataProbs)
{
    return QJsonObject{
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("processed_text"), processedText},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("voice_metadata_probs"), QJsonObject::fromVariantMap(metadataProbs.toDictionary())},
    };
}

// Shared by the history and profile reports, which differ only in path and body. The token comes
// from the user signed in at this moment, not from the one passed in for the stream; with nobody
// signed in, no authorization is set.
NetworkRequest TranscriptionService::backendReport(const QString &path, const QJsonObject &body) const
{
    NetworkRequest request(Config::join(Config::backendURL(), path), "POST", reportTimeout);
    request.setHeader("Content-Type", "application/json");
    // A stored identifier that is not a valid one never goes into a header.
    if (const QString id = VoiceIdentity::deviceId(); DeviceIdManager::isValidDeviceId(id))
        request.setHeader("X-Device-Id", id.toUtf8());
    // The backend knows the account only from its token.
    if (const auto user = currentUser())
        setBearerAuthorization(request, user->idToken);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Sends and forgets: the answer has already been delivered, so a failure ends in the log and is
// not retried here. The reply callback captures nothing, so it can run after the service is gone.
void TranscriptionService::logTranscriptionToCloudBackend(const QString &transcript, const QString &processedText,
                                                          const QString &requestedMode, const QString &detectedMode,
                                                          bool autoDetected, bool success,
                                                          const std::optional<QString> &errorMessage,
                                                          const CapturedContext &context, qint64 audioDurationMs,
                                                          const std::optional<VoiceMetadata> &voiceMetadata)
{
    const QJsonObject body = logTranscriptionBody(transcript, processedText, requestedMode, detectedMode, autoDetected,
                                                  success, errorMessage, context, audioDurationMs, voiceMetadata);
    const NetworkRequest request = backendReport(QStringLiteral("/log-transcription"), body);
    if (!request.url.isValid()) {
        printLine(QStringLiteral("⚠️ Invalid backend URL for transcription logging"));
        return;
    }
    NetworkSession::shared().send(request, [](const NetworkResult &r) {
        // The log names the status, never the reply's words.
        if (r.error && !r.error->isHttpStatus())
            log(LogLevel::warning, QStringLiteral("History log failed: ") + r.error->description);
        else if (r.error)
            log(LogLevel::warning, QStringLiteral("History log failed: status %1").arg(r.response.statusCode));
        else if (r.writeRefusal())
            log(LogLevel::warning,
                QStringLiteral("History log failed: status %1, the reply says it failed").arg(r.response.statusCode));
    });
}

// Like the history report, this does not hold up or change the answer. Only failures to reach the
// backend are logged; a reply with an error status passes without a message.
void TranscriptionService::updateVoiceProfileInBackground(const QString &transcript, const QString &processedText,
                                                          const QString &mode, const VoiceMetadataProbs &metadataProbs)
{
    const QJsonObject body = voiceProfileUpdateBody(VoiceIdentity::deviceId(), transcript, processedText, mode, metadataProbs);
    const NetworkRequest request = backendReport(QStringLiteral("/update-voice-profile"), body);
    if (!request.url.isValid()) {
        printLine(QStringLiteral("⚠️ Invalid backend URL for voice profile update"));
        return;
    }
    NetworkSession::shared().send(request, [](const NetworkResult &r) {
        if (r.error && !r.error->isHttpStatus())
            log(LogLevel::warning, QStringLiteral("Update failed: ") + r.error->description, QStringLiteral("VoiceProfile"));
    });
}

// Called once for each successful answer. If refreshInterval is 15, as the log message has it,
// answers 1 to 14 only raise the count, and the 15th resets it to 0 and starts a refresh.
void TranscriptionService::maybeRefreshProfilesInBackground()
{
    // Count and decide in one step on the state queue, so requests finishing together on
    // different queues neither lose a count nor start two refreshes.
    const bool start = m_state->queue.syncValue<bool>([this] {
        ++m_state->requestsSinceRefresh;
        // Answers that arrive during a refresh are still counted. If the count reaches the
        // interval before that refresh ends, the first answer after it starts the next one
        // straight away.
        if (m_state->requestsSinceRefresh < refreshInterval || m_state->isRefreshing)
            return false;
        m_state->isRefreshing = true;
        m_state->requestsSinceRefresh = 0;
        return true;
    });
    if (!start)
        return;

    const std::shared_ptr<ProfileSource> profiles = m_state->profiles;
    std::weak_ptr<State> weak = m_state;
    // The profile source must call this when it finishes, also after a failure, or isRefreshing
    // stays true and no further refresh starts. It holds State weakly, so a slow refresh does not
    // keep it alive, and it clears the flag on the queue, so it may be called from another thread.
    auto done = [weak] {
        if (auto state = weak.lock())
            state->queue.async([state] { state->isRefreshing = false; });
    };
    // With no source there is nothing to wait for, so the flag is cleared at once; the count has
    // already started over.
    if (!profiles) {
        done();
        return;
    }
    log(LogLevel::info, QStringLiteral("Triggering periodic profile refresh (every 15 requests)"),
        QStringLiteral("ContinuousLearning"));
    profiles->refreshProfiles(VoiceIdentity::deviceId(), profiles->voiceProfileSummary(), std::move(done));
}
