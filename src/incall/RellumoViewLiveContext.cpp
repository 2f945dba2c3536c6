// The Rellumo screen's live-context cycle and contact-context request.
#include "incall/RellumoView.h"

#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/NetworkRequest.h"
#include "design/DesignColors.h"
#include "incall/RLCompanionPanel.h"
#include "incall/RLFeedbackWidget.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoDocumentCache.h"
#include "incall/RellumoService.h"
#include "incall/RellumoSessionManager.h"
#include "platform/GeminiKeyManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {
// Sends the recent conversation to the backend and puts the answer on screen. A refresh builds a
// transcript window from the chat, adds documents, pinned items, filters and the selected
// contact's address, and posts the lot; the reply handler then checks the result and hands it to
// the context panel and the floating widget. The in-flight flag, the time of the last feedback
// request and the transcript hash carry over from one pass to the next, while the conversation
// generation ties a reply to the capture it was asked in. The contact lookup is a separate request
// whose result goes to the panel alone.
void logLive(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("Live Context"), level, message);
}

// One line of either side while the two transcripts are merged; the time serves only for sorting
// and does not reach the text.
struct TaggedTranscript {
    QDateTime time;
    QString label;
    QString text;
};

// All or nothing: one element that is not a string empties the whole result, so ["a", 3] gives an
// empty list and false. A missing value also gives false, while an empty array gives an empty list
// and true; the flag is what tells these apart.
QStringList stringArray(const QJsonValue &value, bool *wasArrayOfStrings = nullptr)
{
    QStringList out;
    bool ok = value.isArray();
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString()) {
            ok = false;
            continue;
        }
        out << v.toString();
    }
    if (wasArrayOfStrings)
        *wasArrayOfStrings = ok;
    return ok ? out : QStringList();
}

} // namespace

// Takes the newest entries of each side separately and then merges them by time, so a talkative
// side cannot push the other out of the window. With 12 per side the text has at most 24 entries,
// oldest first, such as "[OTHER] Hello". It is empty when neither side has an entry.
QString RellumoView::transcriptWindowText() const
{
    QList<TaggedTranscript> tagged;
    const auto take = [&tagged](const QList<RLTranscriptEntry> &entries, const QString &label) {
        // The size is signed, so a short list goes below zero and is clamped: 5 entries give -7,
        // hence a start at 0, while 30 entries start at 18 and yield the last 12.
        for (qsizetype i = std::max<qsizetype>(0, entries.size() - transcriptWindow); i < entries.size(); ++i)
            tagged.append({entries[i].timestamp, label, entries[i].text});
    };
    take(m_chatView->systemTranscripts(), QStringLiteral("OTHER"));
    take(m_chatView->micTranscripts(), QStringLiteral("YOU"));
    // Stability matters for equal timestamps: the other side was appended first and so stays ahead
    // of the user's line, which keeps the text, and with it the hash, the same from pass to pass.
    std::stable_sort(tagged.begin(), tagged.end(),
                     [](const TaggedTranscript &a, const TaggedTranscript &b) { return a.time < b.time; });
    QStringList lines;
    for (const TaggedTranscript &t : tagged)
        lines << QLatin1Char('[') + t.label + QStringLiteral("] ") + t.text;
    return lines.join(QLatin1Char('\n'));
}

// One pass of the cycle. It does nothing unless a capture runs, the assistant is on and something
// has been said. Feedback is optional within a pass: when it is not due, the request still goes
// out with generateFeedback false.
void RellumoView::refreshLiveContext()
{
    if (!m_isCapturing || !m_isRellumoEnabled)
        return;
    const QString text = transcriptWindowText();
    if (text.isEmpty())
        return;

    const QString deviceId = DeviceIdManager::shared().deviceId();
    // A filter missing from the map counts as off, here and for the emails below.
    const bool docsOn = m_contextFilters.value(QStringLiteral("docs"), false);
    const QJsonArray documents = m_documentCache->documentsPayload(
        docsOn, m_sessionManager->attachedFiles(), m_sessionManager->fileMimeTypes(), deviceId);
    const QJsonArray pinned = pinnedItemsArray();

    // A running service loop belongs to a call: the tab's words are not that call's context.
    RellumoService &service = RellumoService::shared();
    if (!service.isRunning()) {
        service.updateTranscript(text);
        service.contextFilters = m_contextFilters;
        service.useCase = m_rellumoUseCase;
        service.documentsPayload = documents;
        service.pinnedItems = pinned;
    }

    const size_t hash = RellumoService::transcriptHash(text);
    // The hash is stored on every pass that has text, so "changed" means different from the
    // previous pass, not from the last feedback request.
    const bool changed = hash != m_lastTranscriptHash;
    m_lastTranscriptHash = hash;
    const double now = Scheduler::shared().uptime();
    // Stays empty until a first feedback request has been made, which keeps "never asked" distinct
    // from "asked 0 seconds ago".
    const std::optional<double> elapsed =
        m_lastFeedbackRequestAt ? std::optional<double>(now - *m_lastFeedbackRequestAt) : std::nullopt;
    const bool feedback = RellumoService::shouldGenerateFeedback(m_isFeedbackRequestInFlight, text, elapsed, changed);

    RellumoService::LiveContextInput input;
    input.deviceId = deviceId;
    // The address is filled in only if the emails filter is on, the panel still exists and a
    // contact is selected; otherwise the field keeps its default.
    if (m_contextFilters.value(QStringLiteral("emails"), false))
        if (const auto panel = m_panel.lock())
            if (const auto contact = panel->selectedContact())
                input.contactEmail = contact->first;
    input.transcript = text;
    input.documents = documents;
    input.generateFeedback = feedback;
    input.useCase = m_rellumoUseCase;
    input.filters = m_contextFilters;
    input.pinnedItems = pinned;
    input.apiKey = apiKeyProvider ? apiKeyProvider() : GeminiKeyManager::shared().knownApiKey();
    const QJsonObject body = RellumoService::liveContextBody(input);

    const auto url = RellumoBackendClient::url(QStringLiteral("/memory/live-context"), QStringLiteral("Live Context"));
    if (!url)
        return;
    // Marked only once there is a URL to post to. Set any earlier, the flag would stay up after
    // the return above, with no reply coming to clear it.
    if (feedback) {
        m_isFeedbackRequestInFlight = true;
        m_lastFeedbackRequestAt = now;
    }
    logLive(LogLevel::info, QStringLiteral("🔄 Refreshing context (transcript: %1 chars, docs: %2, feedback: %3, "
                                           "useCase: %4)")
                                .arg(RellumoService::graphemeCount(text))
                                .arg(documents.size())
                                .arg(feedback ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(rawValue(m_rellumoUseCase)));
    if (!documents.isEmpty()) {
        QStringList names;
        for (const QJsonValue &d : documents)
            names << d.toObject().value(QStringLiteral("name")).toString();
        logLive(LogLevel::debug, QStringLiteral("  Document names: ") + names.join(QStringLiteral(", ")));
    }
    // Read back from the finished body, so the reply's log shows the filters as they were sent.
    const QJsonObject filters = body.value(QStringLiteral("filters")).toObject();
    std::weak_ptr<RellumoView> weak = m_self;
    // Copied at sending time: if the counter goes from 4 to 5 before the answer arrives, the
    // handler still receives 4 and can tell that the reply is out of date.
    const quint64 conversation = m_conversationGeneration;
    RellumoBackendClient::post(*url, body, liveContextTimeout,
                               [weak, documents, filters, conversation](const NetworkResult &r) {
                                   if (const auto self = weak.lock())
                                       self->handleLiveContextReply(r, documents, filters, conversation);
                               });
}

// Reads the session manager afresh on each call; the request and the later display each need the
// pins of their own moment.
QJsonArray RellumoView::pinnedItemsArray() const
{
    QJsonArray pinned;
    for (const QJsonObject &item : m_sessionManager->pinnedItems())
        pinned.append(item);
    return pinned;
}

// Works in stages: free the in-flight flag, drop replies that failed or cannot be read, log what
// came, and only then touch the screen. Unsuccessful and outdated replies are therefore still
// logged but change neither the stored feedback nor the panel.
void RellumoView::handleLiveContextReply(const NetworkResult &result, const QJsonArray &documents,
                                         const QJsonObject &filters, quint64 conversation)
{
    // A reply of a capture or conversation let go of frees nothing of the current one.
    if (conversation == m_conversationGeneration)
        m_isFeedbackRequestInFlight = false;
    if (const auto error = RellumoBackendClient::transportError(result)) {
        logLive(LogLevel::error, QStringLiteral("Request failed: ") + *error);
        return;
    }
    const auto replyObject = RellumoBackendClient::replyObject(result);
    if (!replyObject) {
        logLive(LogLevel::error, QStringLiteral("Invalid response data"));
        return;
    }
    const QJsonObject &reply = *replyObject;
    // Strict comparison: a missing field, the number 1 or the string "true" does not count as
    // success.
    const bool success = reply.value(QStringLiteral("success")) == QJsonValue(true);
    if (!success) {
        const QJsonValue error = reply.value(QStringLiteral("error"));
        // The backend's reason is shown by length only: its text may quote the conversation.
        logLive(LogLevel::error, error.isString() ? QStringLiteral("Backend error (%1 chars)").arg(error.toString().size())
                                                  : QStringLiteral("Backend error: Unknown error"));
    }

    // Diagnostics: counts, names and keys only.
    const QJsonValue docItems = reply.value(QStringLiteral("docItems"));
    // True only for a non-empty array made up entirely of objects; a single stray element sends
    // the whole reply to the warning branch.
    bool docObjects = docItems.isArray() && !docItems.toArray().isEmpty();
    for (const QJsonValue &v : docItems.toArray())
        docObjects = docObjects && v.isObject();
    if (docObjects) {
        const QJsonArray items = docItems.toArray();
        logLive(LogLevel::info, QStringLiteral("✅ Received %1 document snippets").arg(items.size()));
        for (int i = 0; i < items.size(); ++i) {
            const QJsonValue title = items[i].toObject().value(QStringLiteral("title"));
            logLive(LogLevel::info, QStringLiteral("  📄 Doc %1: %2")
                                        .arg(i + 1)
                                        .arg(title.isString() ? title.toString() : QStringLiteral("Unknown")));
        }
    } else {
        logLive(LogLevel::warning,
                QStringLiteral("⚠️ No document snippets in response (docs sent: %1, filters: %2)")
                    .arg(documents.size())
                    .arg(QString::fromUtf8(QJsonDocument(filters).toJson(QJsonDocument::Compact))));
        if (!documents.isEmpty()) {
            QStringList names;
            for (const QJsonValue &d : documents) {
                const QJsonValue name = d.toObject().value(QStringLiteral("name"));
                names << (name.isString() ? name.toString() : QStringLiteral("unknown"));
            }
            logLive(LogLevel::debug, QStringLiteral("  Docs payload: ") + names.join(QStringLiteral(", ")));
        }
    }
    logLive(LogLevel::debug, QStringLiteral("Response keys: ") + reply.keys().join(QStringLiteral(", ")));
    const QJsonValue summaryValue = reply.value(QStringLiteral("feedbackSummary"));
    const QString summary = summaryValue.isString() ? summaryValue.toString() : QString();
    if (!summary.isEmpty())
        logLive(LogLevel::info, QStringLiteral("✅ Feedback summary: %1 chars").arg(RellumoService::graphemeCount(summary)));
    else
        logLive(LogLevel::warning, QStringLiteral("⚠️ No feedback summary in response (will retry on next cycle)"));
    bool suggestionsOk = false;
    const QStringList suggestions = stringArray(reply.value(QStringLiteral("suggestions")), &suggestionsOk);
    if (suggestionsOk && !suggestions.isEmpty())
        logLive(LogLevel::info, QStringLiteral("✅ Suggestions: %1 items").arg(suggestions.size()));
    else
        logLive(LogLevel::warning, QStringLiteral("⚠️ No suggestions in response"));

    // A reply about a capture or conversation the user has since left (Stop, "+ New", a restored
    // session) is not shown.
    if (!success || conversation != m_conversationGeneration)
        return;
    // Replaced as a set, even by empty values, so the three always stem from the same reply.
    m_lastSummary = summary;
    m_lastSuggestions = suggestions;
    m_lastKeywords = stringArray(reply.value(QStringLiteral("keywords")));
    if (const auto panel = m_panel.lock()) {
        // The pinned section shows what the next request sends, not what an earlier one did.
        QJsonObject shown = reply;
        // Needs the copy because the reply is const; insert overwrites any pinnedItems the backend
        // returned.
        shown.insert(QStringLiteral("pinnedItems"), pinnedItemsArray());
        panel->updateWithLiveContext(shown);
    }
    // The floating widget keeps its earlier text when a reply brings no feedback, whereas the
    // panel below is called even with empty values.
    if (!summary.isEmpty() || !suggestions.isEmpty())
        if (const auto widget = m_feedbackWidget.lock())
            widget->update(summary, suggestions);
    if (const auto panel = m_panel.lock())
        panel->updateInlineFeedback(summary, suggestions);
}

// Asks the backend about one contact and passes a successful answer to the panel. Failures are
// dropped silently, leaving the panel as it was.
void RellumoView::fetchContactContext(const QString &email, const QString &name)
{
    const QString path = QStringLiteral("/memory/contact-context?device_user_id=") +
                         RellumoBackendClient::queryValue(DeviceIdManager::shared().deviceId()) +
                         QStringLiteral("&email=") + RellumoBackendClient::queryValue(email) +
                         QStringLiteral("&name=") + RellumoBackendClient::queryValue(name);
    const auto url = RellumoBackendClient::url(path, QStringLiteral("Live Context"));
    if (!url)
        return;
    std::weak_ptr<RellumoView> weak = m_self;
    // The address is captured so that the panel is told which contact the answer belongs to,
    // whatever is selected by then.
    RellumoBackendClient::get(*url, 60.0, [weak, email](const NetworkResult &result) {
        const auto self = weak.lock();
        const auto reply = RellumoBackendClient::replyObject(result);
        // The view may be gone when the answer arrives, so self has to be tested before its panel
        // is reached.
        if (!self || !reply || reply->value(QStringLiteral("success")) != QJsonValue(true))
            return;
        if (const auto panel = self->m_panel.lock())
            panel->updateWithContactContext(*reply, email);
    });
}
