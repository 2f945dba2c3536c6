// The end of a call held in the Calls tab: its transcript and moods go to the backend, which writes
// a summary into the call history; the user is told in the feedback widget and a notification.
#include "calls/CallsView.h"

#include "calls/CallOutbox.h"
#include "calls/CallService.h"
#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "core/NetworkRequest.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoService.h"
#include "platform/UserNotifications.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

const QString kCalls = QStringLiteral("Calls");
const QString kUserNameKey = QStringLiteral("vesk_user_name");

void logCalls(LogLevel level, const QString &message)
{
    Logger::shared().log(kCalls, level, message);
}

} // namespace

// Gathers the call's names, moods and transcript and hands them to the outbox, which answers later
// through one of two callbacks. The values read from the singletons are taken here, before the
// request goes out, so what the reply handler captures stays fixed even if another call starts
// meanwhile.
void CallsView::requestPostCallSummary(qint64 duration)
{
    const QString transcript = RellumoService::shared().conversationTranscript();
    // The service forgets the call when it ends; the tab remembered it when assistance started.
    const auto call = m_calls.currentCall();
    // The live call's room comes first, the remembered one second, and "unknown" stands in when
    // both are missing or empty.
    QString roomName = call ? call->roomName : QString();
    if (roomName.isEmpty() && m_assistedCall)
        roomName = m_assistedCall->roomName;
    if (roomName.isEmpty())
        roomName = QStringLiteral("unknown");
    // Same order as for the room, with the recipient field as the last resort. A name the service
    // returns is used even if it is empty, while an empty remembered name falls through to the
    // field.
    QString callerName;
    if (const auto name = m_calls.currentCallerName())
        callerName = *name;
    else if (m_assistedCall && !m_assistedCall->callerName.isEmpty())
        callerName = m_assistedCall->callerName;
    else
        callerName = recipientField->text();
    const QString otherPartyId = m_assistedCall ? m_assistedCall->otherPartyId : QString();

    // An empty transcript ends the matter here: nothing is submitted, and no notification is shown
    // either.
    if (transcript.isEmpty()) {
        logCalls(LogLevel::info, QStringLiteral("Post-call: no transcript to summarize"));
        return;
    }

    const BehavioralProfile user = BehavioralProfileManager::shared().userProfile();
    const BehavioralProfile other = BehavioralProfileManager::shared().systemProfile();
    QString userName = UserDefaults::standard().stringForKey(kUserNameKey);
    if (userName.isEmpty())
        userName = QStringLiteral("User");
    const QJsonObject body{
        {"roomName", roomName},
        {"callerName", callerName},
        {"userName", userName},
        {"duration", duration},
        {"userId", deviceIdProvider()},
        {"transcript", transcript},
        {"userMood", user.moodTag()},
        {"otherMood", other.moodTag()},
        {"userEmotion", rawValue(user.dominantEmotion())},
        {"otherEmotion", rawValue(other.dominantEmotion())},
        {"generateSummary", true},
    };
    // The reply can arrive after the tab is destroyed. The QPointer turns null then, so the
    // handler tests it before touching the view; the names and the duration are captured by value
    // for the same reason.
    QPointer<CallsView> self(this);
    // Through the call outbox, as every call record: kept on this machine until the backend takes
    // it, in order behind the call's end, and said when it is not saved.
    records().submit(QStringLiteral("/calls/transcript"), body, callerName, postCallSummaryTimeout,
        m_calls.idToken ? m_calls.idToken() : std::nullopt,
        [self, callerName, otherPartyId, duration](const NetworkResult &result) {
            // A body that does not parse gives a null document, which is no object, so such a
            // reply ends without a notification.
            const QJsonDocument doc = QJsonDocument::fromJson(result.response.body);
            if (!doc.isObject())
                return;
            // A missing key or a value of another type becomes an empty string here and is treated
            // like an empty summary.
            const QJsonValue value = doc.object().value(QStringLiteral("summary"));
            const QString summary = value.isString() ? value.toString() : QString();
            if (summary.isEmpty()) {
                // Without a summary the user still hears that the call ended, but the history is
                // not reloaded.
                if (self)
                    self->sendPostCallNotification(callerName, duration, std::nullopt, otherPartyId);
                return;
            }
            logCalls(LogLevel::info, "Post-call summary received: " + GraphemeText::prefix(summary, 80));
            if (self)
                self->setStatus(QStringLiteral("📋 Call summary saved"));
            // This window does not belong to the tab, so it is updated even when the tab is gone;
            // only the steps after it need the view.
            LiveFeedbackWindow::shared().update("📋 Call with " + callerName + " ended", {summary});
            if (!self)
                return;
            self->sendPostCallNotification(callerName, duration, summary, otherPartyId);
            self->refreshHistory();
        },
        [](const CallOutbox::Entry &kept) {
            // The status line follows the outbox, which tells of it with the other records kept.
            logCalls(LogLevel::error, "Post-call summary request failed: " + kept.reason);
        });
    logCalls(LogLevel::info, "Post-call summary requested (" + QString::number(duration) + "s, "
            + QString::number(GraphemeText::count(transcript)) + " chars)");
}

// Shows the call's end as a system notification. A missing or empty summary leaves the duration as
// the whole body, and the caller's id is attached only when it is known.
void CallsView::sendPostCallNotification(const QString &callerName, qint64 duration, const std::optional<QString> &summary,
    const QString &callerId)
{
    UserNotifications::Request request;
    request.title = "📞 Call Ended — " + callerName;
    request.body = "Duration: " + formatDuration(duration);
    if (summary && !summary->isEmpty())
        request.body += "\n" + *summary;
    request.sound = true;
    request.categoryIdentifier = QStringLiteral("POST_CALL_SUMMARY");
    request.userInfo.insert(QStringLiteral("callerName"), callerName);
    if (!callerId.isEmpty())
        request.userInfo.insert(QStringLiteral("callerId"), callerId);
    const qint64 ms = Scheduler::shared().now().toMSecsSinceEpoch();
    // Seconds, a dot and three padded digits of milliseconds: 5007 ms gives "post-call-5.007".
    // Without the padding it would read 5.7, the same as for 5700 ms without its trailing zeros.
    request.identifier = QStringLiteral("post-call-%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
    UserNotifications::shared().add(request, [](const QString &error) {
        if (!error.isEmpty())
            logCalls(LogLevel::error, "Post-call notification error: " + error);
    });
}
