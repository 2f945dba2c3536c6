/*
 * Turns a finished call's recording into a transcript record and hands it to the call outbox. The
 * path runs from transcribeCallRecording on a waiting thread, through the local speech service and
 * the summary, to saveCallTranscriptToFirestore, whose last step runs on the main thread. The
 * recording's note is removed only in that last step, so a run that stops anywhere earlier leaves
 * it for transcribeLeftRecordings to find. Callbacks reach the object through a weak handle and
 * give up when it is gone.
 */
#include "calls/CallRecordingTranscriber.h"

#include "accounts/FirebaseAuthService.h"
#include "calls/CallOutbox.h"
#include "calls/CallRecorder.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/LocalASRService.h"
#include "core/ConsoleLine.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// The dots come on top of the limit: with n = 150, a text of 151 characters becomes 150 plus
// "...", while one of exactly 150 stays as it is.
QString cut(const QString &text, int n)
{
    return GraphemeText::count(text) > n ? GraphemeText::prefix(text, n) + QStringLiteral("...") : text;
}

} // namespace

// m_self is a shared cell holding the plain this pointer. Only its weak form is handed out, so the
// cell goes with the object and later lock() calls return null.
CallRecordingTranscriber::CallRecordingTranscriber()
    : deviceIdProvider([] { return DeviceIdManager::shared().deviceId(); })
    , currentUser([] { return FirebaseAuthService::shared().currentUser(); })
    , m_self(std::make_shared<CallRecordingTranscriber *>(this))
{
}

CallRecordingTranscriber::~CallRecordingTranscriber() = default;

void CallRecordingTranscriber::transcribeCallRecording(const QString &audioPath, const std::optional<QString> &roomName,
    const std::optional<QString> &callerName, double duration)
{
    printLine(QStringLiteral("📞 Transcribing call recording..."));
    const QString room = roomName.value_or(QStringLiteral("unknown"));
    const QString caller = callerName.value_or(QStringLiteral("Unknown"));
    std::weak_ptr<CallRecordingTranscriber *> weak = m_self;
    // The recording is read before it is sent: not on the main thread.
    Dispatch::waiting([weak, audioPath, room, caller, duration] {
        LocalASRService::shared().transcribe(audioPath, [weak, audioPath, room, caller, duration](const LocalASRService::Outcome &outcome) {
            if (const auto *error = std::get_if<ServiceError>(&outcome)) {
                printLine("⚠️ Failed to transcribe call: " + error->description);
                // The note is left in place on this path, which is what lets a later start try the
                // recording again.
                Dispatch::main([weak, audioPath, caller, reason = error->description] {
                    if (const auto self = weak.lock(); self && (*self)->onNotTranscribed)
                        (*self)->onNotTranscribed(audioPath, caller, reason);
                });
                return;
            }
            const QString transcript = std::get<LocalASRResult>(outcome).transcript;
            printLine("📞 Call transcribed: " + GraphemeText::prefix(transcript, 100) + "...");
            // With the object gone, the transcript is dropped and nothing is submitted; the note
            // stays, so the recording is not lost.
            const auto self = weak.lock();
            const QString summary = self ? generateSimpleSummary(transcript, caller) : "Call with " + caller;
            if (self)
                (*self)->saveCallTranscriptToFirestore(room, caller, duration, transcript, summary, audioPath);
        });
    });
}

QString CallRecordingTranscriber::generateSimpleSummary(const QString &transcript, const QString &callerName)
{
    const QString whole = transcript.trimmed();
    if (whole.isEmpty())
        return "Call with " + callerName;
    const qsizetype end = whole.indexOf(QRegularExpression(QStringLiteral("[.!?]")));
    const QString first = end < 0 ? whole : whole.left(end);
    if (!first.isEmpty()) {
        const QString sentence = first.trimmed();
        if (GraphemeText::count(sentence) >= 11)
            return cut(sentence, summaryLength);
    }
    return cut(whole, summaryLength);
}

QJsonObject CallRecordingTranscriber::transcriptRecord(const QString &roomName, const QString &callerName, double duration,
    const QString &transcript, const QString &summary, const QString &audioPath, const QString &createdAt,
    const QString &userId, const std::optional<QString> &accountId)
{
    // The duration is cut to whole seconds, 12.9 to 12. The members are always present, empty
    // texts included; only accountId may be missing.
    QJsonObject body{
        {"roomName", roomName},
        {"callerName", callerName},
        {"duration", qint64(std::trunc(duration))},
        {"transcript", transcript},
        {"summary", summary},
        {"audioPath", audioPath},
        {"createdAt", createdAt},
        {"userId", userId},
    };
    if (accountId && !accountId->isEmpty())
        body.insert(QStringLiteral("accountId"), *accountId);
    return body;
}

void CallRecordingTranscriber::saveCallTranscriptToFirestore(const QString &roomName, const QString &callerName,
    double duration, const QString &transcript, const QString &summary, const QString &audioPath)
{
    // The history is read by the installation's identifier; a signed-in account is named beside it.
    const std::optional<User> user = currentUser ? currentUser() : std::nullopt;
    // The device identifier wins, and the account stands in only when there is none; userId and
    // accountId are then the same text.
    QString userId = deviceIdProvider ? deviceIdProvider() : QString();
    std::optional<QString> accountId;
    if (user && !user->localId.isEmpty()) {
        accountId = user->localId;
        if (userId.isEmpty())
            userId = user->localId;
    }
    // Returning here skips the block that forgets the recording, so its note survives and the
    // transcription can be repeated.
    if (userId.isEmpty()) {
        printLine(QStringLiteral("⚠️ No user ID, can't save call transcript"));
        return;
    }
    const QString createdAt = Scheduler::shared().now().toUTC().toString(Qt::ISODate);
    const QJsonObject record
        = transcriptRecord(roomName, callerName, duration, transcript, summary, audioPath, createdAt, userId, accountId);
    const std::optional<QString> bearer = user ? std::optional<QString>(user->idToken) : std::nullopt;
    // Handed over on the main thread, where the outbox lives; the reload runs once the backend answered.
    Dispatch::main([box = outbox, record, callerName, bearer, saved = onTranscriptSaved, audioPath] {
        CallOutbox &records = box ? *box : CallOutbox::shared();
        records.submit(QStringLiteral("/calls/transcript"), record, callerName, saveTimeout, bearer,
            // The outbox judged the reply: this runs only once the backend took the record.
            [saved](const NetworkResult &) {
                printLine(QStringLiteral("✅ Call transcript saved to Firestore"));
                if (saved)
                    saved();
            },
            [](const CallOutbox::Entry &kept) {
                printLine("⚠️ Call transcript not saved yet: " + kept.reason);
            });
        // The outbox keeps the record from here: the recording needs no note.
        CallRecorder::forgetRecording(audioPath);
    });
}

void CallRecordingTranscriber::transcribeLeftRecordings(const QString &folder)
{
    std::weak_ptr<CallRecordingTranscriber *> weak = m_self;
    // An empty folder is resolved here, on the caller's thread, before the scan moves off it.
    Dispatch::waiting([weak, folder = folder.isEmpty() ? CallRecorder::recordingsFolder() : folder] {
        const QList<CallRecorder::LeftRecording> left = CallRecorder::leftRecordings(folder);
        if (left.isEmpty())
            return;
        Dispatch::main([weak, left] {
            for (const CallRecorder::LeftRecording &r : left) {
                // Checked again for each recording, since a callback run in between may have
                // destroyed the transcriber.
                const auto self = weak.lock();
                if (!self)
                    return;
                printLine("📞 A call's recording was left by an earlier run: " + r.audioPath);
                (*self)->transcribeCallRecording(r.audioPath,
                    r.roomName.isEmpty() ? std::nullopt : std::optional<QString>(r.roomName),
                    r.callerName.isEmpty() ? std::nullopt : std::optional<QString>(r.callerName), r.duration);
            }
        });
    });
}
