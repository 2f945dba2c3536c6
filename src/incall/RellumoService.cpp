/*
 * Keeps the backend supplied with the running conversation and takes in its answers. Callers fill
 * the transcript, documents, pinned items and filters; the timers set by start() run
 * refreshCycle(), which builds a body from that state and posts it, and handleReply() sorts what
 * comes back. A cycle posts whenever there is a transcript, while shouldGenerateFeedback() decides
 * only whether that post also asks for feedback. The request time, the in-flight flag and the last
 * transcript hash carry that decision from one cycle to the next, and reset() clears them with the
 * conversation.
 */
#include "incall/RellumoService.h"

#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/NetworkRequest.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "incall/RellumoBackendClient.h"
#include "platform/GeminiKeyManager.h"

#include <QTextBoundaryFinder>

RellumoService &RellumoService::shared()
{
    // Created on first use and never deleted, so the destructor does not run for this instance
    // when the program exits.
    static RellumoService *instance = new RellumoService;
    return *instance;
}

// m_self holds just a pointer to this object. Timers and replies keep it weakly, so once the
// service is destroyed their lock() fails and they do nothing; a successful lock does not itself
// keep the service alive.
RellumoService::RellumoService()
    : contextFilters{{"memories", true}, {"docs", false}, {"notes", false}, {"voice-history", false},
                     {"emails", false}},
      m_self(std::make_shared<RellumoService *>(this))
{
}

RellumoService::~RellumoService()
{
    if (m_firstCycleTimer)
        m_firstCycleTimer->invalidate();
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
}

void RellumoService::updateTranscript(const QString &text)
{
    m_conversationTranscript = text;
}

void RellumoService::appendTurn(const QString &label, const QString &text)
{
    // Turns are separated by a newline, with none before the first: label "A" with "Hi", then "B"
    // with "Yes", gives "[A] Hi" and "[B] Yes" on two lines.
    if (!m_conversationTranscript.isEmpty())
        m_conversationTranscript += QLatin1Char('\n');
    m_conversationTranscript += QLatin1Char('[') + label + QStringLiteral("] ") + text;
}

void RellumoService::start()
{
    // A second start() while running changes nothing, so the timers are not doubled and the
    // feedback timing is kept.
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_lastFeedbackRequestAt.reset();
    m_lastFeedbackReceivedAt.reset();
    m_isFeedbackRequestInFlight = false;
    // Zero stands for no transcript seen yet, so the first cycle with text counts as a change.
    m_lastTranscriptHash = 0;
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    if (m_firstCycleTimer)
        m_firstCycleTimer->invalidate();
    std::weak_ptr<RellumoService *> weak = m_self;
    m_refreshTimer = Scheduler::shared().every(interval, [weak] {
        if (const auto self = weak.lock())
            (*self)->refreshCycle();
    });
    m_firstCycleTimer = Scheduler::shared().after(firstCycleDelay, [weak] {
        if (const auto self = weak.lock())
            (*self)->refreshCycle();
    });
    Logger::shared().log(logSource, LogLevel::info, QStringLiteral("Started feedback loop"));
}

// Ends the loop and forgets the conversation, including the contact. The use case, the context
// filters and the delegates stay set for the next start().
void RellumoService::reset()
{
    m_isRunning = false;
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    m_refreshTimer.reset();
    if (m_firstCycleTimer)
        m_firstCycleTimer->invalidate();
    m_firstCycleTimer.reset();
    m_isFeedbackRequestInFlight = false;
    Logger::shared().log(logSource, LogLevel::info, QStringLiteral("Stopped feedback loop"));
    m_conversationTranscript.clear();
    contactEmail.reset();
    documentsPayload = QJsonArray();
    pinnedItems = QJsonArray();
    m_lastFeedbackRequestAt.reset();
    m_lastFeedbackReceivedAt.reset();
    m_lastTranscriptHash = 0;
}

void RellumoService::clearConversation()
{
    m_conversationTranscript.clear();
    documentsPayload = QJsonArray();
    pinnedItems = QJsonArray();
    m_lastTranscriptHash = 0;
}

int RellumoService::graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0 and each step ends one visible character, so "ab" takes two
    // steps before -1, and an empty text takes none.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

size_t RellumoService::transcriptHash(const QString &text)
{
    // The fixed seed makes equal texts hash alike from cycle to cycle, which the comparison in
    // refreshCycle() depends on.
    return qHash(text, size_t(0x5eed));
}

bool RellumoService::shouldGenerateFeedback(bool inFlight, const QString &transcript, std::optional<double> elapsed,
                                            bool hashChanged)
{
    if (inFlight || graphemeCount(transcript) < minFeedbackCharacters)
        return false;
    // With no earlier request, 999.0 stands in and passes the limit. An unchanged transcript is
    // asked about again only after more than 15 s: 12 s or exactly 15 s gives false, 16 s gives
    // true. A changed one does not wait.
    return elapsed.value_or(999.0) > feedbackRepeatAfter || hashChanged;
}

QString RellumoService::customPrompt(RLRellumoUseCase useCase)
{
    const QString key = rawValue(useCase);
    const QMap<QString, QString> prompts = UserPreferences::shared().rellumoPrompts();
    // An existing entry is returned as it is; the default is used only when the key has no entry.
    if (const auto it = prompts.constFind(key); it != prompts.constEnd())
        return *it;
    return UserPreferences::defaultRellumoPrompts().value(key);
}

QJsonObject RellumoService::liveContextBody(const LiveContextInput &input)
{
    QJsonObject filters;
    for (auto it = input.filters.constBegin(); it != input.filters.constEnd(); ++it)
        filters.insert(it.key(), it.value());
    const UserDefaults &defaults = UserDefaults::standard();
    const QString endpointKey = QStringLiteral("pref_llmEndpoint");
    const QString localKey = QStringLiteral("pref_useLocalLLM");
    // The stored type is checked first, so a setting that is missing or of another type goes out
    // as null here and as false for the local flag, not as a converted value.
    const QJsonValue endpoint = defaults.typeOf(endpointKey) == UserDefaults::Type::String
        ? QJsonValue(defaults.stringForKey(endpointKey))
        : QJsonValue(QJsonValue::Null);
    const bool useLocal = defaults.typeOf(localKey) == UserDefaults::Type::Bool && defaults.boolForKey(localKey);
    return QJsonObject{
        {"device_user_id", input.deviceId},
        {"contact_email", input.contactEmail ? QJsonValue(*input.contactEmail) : QJsonValue(QJsonValue::Null)},
        {"transcript", input.transcript},
        {"documents", input.documents},
        {"generateFeedback", input.generateFeedback},
        {"use_case", rawValue(input.useCase)},
        {"custom_prompt", customPrompt(input.useCase)},
        {"filters", filters},
        {"pinnedItems", input.pinnedItems},
        {"gemini_api_key", input.apiKey.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(input.apiKey)},
        {"custom_llm_url", endpoint},
        {"use_local_llm", useLocal},
    };
}

RellumoService::ReplyOutcome RellumoService::classifyReply(const NetworkResult &result, QJsonObject *object,
                                                           QString *error)
{
    // Transport errors are sorted out first, because only then is there a reply worth parsing.
    if (const auto transport = RellumoBackendClient::transportError(result)) {
        if (error)
            *error = *transport;
        return ReplyOutcome::transportError;
    }
    const auto reply = RellumoBackendClient::replyObject(result);
    // success must be the JSON value true itself; a missing key, the number 1 or the text "true"
    // makes the reply invalid. Both out parameters may be null.
    if (!reply || reply->value(QStringLiteral("success")) != QJsonValue(true))
        return ReplyOutcome::invalid;
    if (object)
        *object = *reply;
    return ReplyOutcome::accepted;
}

void RellumoService::refreshCycle()
{
    if (!m_isRunning || m_conversationTranscript.isEmpty())
        return;
    const size_t hash = transcriptHash(m_conversationTranscript);
    const bool changed = hash != m_lastTranscriptHash;
    // Stored on each cycle that has text, so a change is measured against the previous cycle
    // rather than against the last feedback request.
    m_lastTranscriptHash = hash;
    const double now = Scheduler::shared().uptime();
    const std::optional<double> elapsed =
        m_lastFeedbackRequestAt ? std::optional<double>(now - *m_lastFeedbackRequestAt) : std::nullopt;
    const bool feedback =
        shouldGenerateFeedback(m_isFeedbackRequestInFlight, m_conversationTranscript, elapsed, changed);

    const auto url = RellumoBackendClient::url(QStringLiteral("/memory/live-context"), logSource);
    if (!url)
        return;
    LiveContextInput input;
    input.deviceId = DeviceIdManager::shared().deviceId();
    input.contactEmail = contactEmail;
    input.transcript = m_conversationTranscript;
    input.documents = documentsPayload;
    input.generateFeedback = feedback;
    input.useCase = useCase;
    input.filters = contextFilters;
    input.pinnedItems = pinnedItems;
    input.apiKey = apiKeyProvider ? apiKeyProvider() : GeminiKeyManager::shared().knownApiKey();
    const QJsonObject body = liveContextBody(input);

    // Only a post that asks for feedback sets the flag and the time; plain context posts leave the
    // 15 s wait running.
    if (feedback) {
        m_isFeedbackRequestInFlight = true;
        m_lastFeedbackRequestAt = now;
    }
    Logger::shared().log(logSource, LogLevel::info,
        QStringLiteral("🔄 Refreshing (transcript: %1 chars, feedback: %2)")
            .arg(m_conversationTranscript.size())
            .arg(feedback ? QStringLiteral("true") : QStringLiteral("false")));
    std::weak_ptr<RellumoService *> weak = m_self;
    RellumoBackendClient::post(*url, body, requestTimeout, [weak](const NetworkResult &result) {
        if (const auto self = weak.lock())
            (*self)->handleReply(result);
    });
}

void RellumoService::handleReply(const NetworkResult &result)
{
    m_isFeedbackRequestInFlight = false;
    QJsonObject reply;
    QString error;
    switch (classifyReply(result, &reply, &error)) {
    case ReplyOutcome::transportError:
        Logger::shared().log(logSource, LogLevel::error, QStringLiteral("Request failed: ") + error);
        for (const auto &weak : {delegate, floatingDelegate})
            if (const auto d = weak.lock())
                d->rellumoServiceDidEncounterError(this, error);
        return;
    case ReplyOutcome::invalid:
        Logger::shared().log(logSource, LogLevel::error, QStringLiteral("Invalid or failed response"));
        return;
    case ReplyOutcome::accepted:
        break;
    }
    const QString summary = reply.value(QStringLiteral("feedbackSummary")).toString();
    // An accepted reply may come without a summary; the received time then keeps its earlier
    // value.
    if (!summary.isEmpty()) {
        m_lastFeedbackReceivedAt = Scheduler::shared().now();
        // The summary itself stays out of the log.
        Logger::shared().log(logSource, LogLevel::info,
                             QStringLiteral("✅ Feedback: %1 chars").arg(graphemeCount(summary)));
    }
    for (const auto &weak : {delegate, floatingDelegate})
        if (const auto d = weak.lock())
            d->rellumoServiceDidReceiveFeedback(this, reply);
}
