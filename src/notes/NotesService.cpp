/*
 * Builds requests to the notes backend and the local agent, reads their replies, and turns a
 * recording into a saved note. A reply passes through a static reader that gives either a value or
 * a ServiceError, so network callbacks mostly choose between the two. Creation is a chain of
 * nested callbacks: transcription, cleaning, the agent or the fixed text rules, then the save,
 * with a PendingNote handed back when the note can be tried again later. Usable list replies and
 * confirmed updates are also written to NotesCache, from which a failed list request is answered;
 * a confirmed save is not written there by this code.
 */
#include "notes/NotesService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "notes/NotesCache.h"
#include "notes/NotesListReader.h"
#include "notes/PendingNotesStore.h"
#include "core/AgentProcessRequest.h"
#include "core/ConsoleLine.h"
#include "core/LocalASRService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace {

// Decides just whether a body's size is logged; a body that is not valid UTF-8 still goes on to
// its reader.
bool isUtf8(const QByteArray &bytes)
{
    return bytes.isValidUtf8();
}

// A transport failure; a reply with any status is a reply.
bool transportFailed(const NetworkResult &result)
{
    // An error status is set in result.error as well, so the kind has to be asked for: a 500 gives
    // false here, and its body is still read for the backend's own explanation.
    return result.error && !result.error->isHttpStatus();
}

// The backend address of a route, optionally followed by one percent-encoded segment.
std::optional<QUrl> address(const QUrl &base, const QString &route, const std::optional<QString> &segment = {})
{
    QString text = Config::join(base, route).toString();
    // Encoding keeps the segment in one piece: "a/b?c" is added as "a%2Fb%3Fc", so an id can
    // neither open a further path level nor start a query.
    if (segment)
        text += QString::fromLatin1(QUrl::toPercentEncoding(*segment));
    const QUrl url(text, QUrl::StrictMode);
    // A relative address such as "/notes/save" is valid to QUrl, so scheme and host are tested
    // separately; without that a missing base would get as far as the network layer.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString userName()
{
    return UserDefaults::standard().stringForKey(UserPreferences::userNameKey);
}

std::optional<QString> stringOf(const QJsonObject &json, const char *key)
{
    // A missing key, null or a number all give none, so the callers' value_or falls back; an empty
    // string counts as present and is kept.
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The JSON reader's error, passed on as it is.
std::optional<ServiceError> parse(const QByteArray &body, QJsonDocument &doc)
{
    QJsonParseError e;
    doc = QJsonDocument::fromJson(body, &e);
    // The domain set here is what withReplyReason later looks for to tell an unreadable body from
    // one that was read but confirmed nothing.
    if (e.error != QJsonParseError::NoError)
        return ServiceError{NotesService::jsonErrorDomain, int(e.error), e.errorString()};
    return std::nullopt;
}

// The notes of a usable list reply (Qt's reader).
std::optional<QList<VoiceNote>> readList(const QJsonDocument &doc)
{
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue success = root.value(QLatin1String("success"));
    const QJsonValue notes = root.value(QLatin1String("notes"));
    // Only a real JSON true counts as success: 1 or "true" makes the whole reply unusable.
    if (!success.isBool() || !success.toBool() || !notes.isArray())
        return std::nullopt;
    const QJsonArray array = notes.toArray();
    QList<VoiceNote> list;
    list.reserve(array.size());
    for (const QJsonValue &v : array) {
        // An element that is no object spoils the whole reply, whereas an object that fromBackend
        // refuses is merely left out. With one good note, [note, 5] gives none, while [note,
        // refused object] gives a list of one.
        if (!v.isObject())
            return std::nullopt;
        if (auto note = VoiceNote::fromBackend(v.toObject()))
            list.append(std::move(*note));
    }
    // An empty array ends here as an empty list, which is not the same as none: it is a usable
    // answer, and receiveListReply stores it over the cached notes.
    return list;
}

// The notes of a usable list reply, read once: by simdjson, or by Qt's reader when simdjson
// refuses the body. When it is no JSON at all, Qt's error is left in *error.
std::optional<QList<VoiceNote>> readList(const QByteArray &body, QJsonParseError *error)
{
    NotesListReader::Result quick = NotesListReader::read(body);
    // A body simdjson has parsed is not read a second time, even when it holds no usable list.
    // *error is not written on this path, so the caller must pass one that already says NoError.
    if (quick.parsed)
        return std::move(quick.notes);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (error)
        *error = parseError;
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    // None from here comes with NoError in *error; that pair tells the caller that the body was
    // JSON but not a notes list.
    return readList(doc);
}

QString bytesLine(const QString &label, const QByteArray &body)
{
    return label + QString::number(body.size()) + " bytes";
}

// A save or update the reply did not confirm says why in the reply's words: its status and what
// its body says, else that it could not be read (the JSON reader's complaint, or no note in it).
NotesService::NoteOutcome withReplyReason(NotesService::NoteOutcome outcome, const NetworkResult &result)
{
    // A confirmed note passes through untouched. For an error just the description is replaced;
    // domain and code stay, so callers can still tell the cases apart.
    if (auto *e = std::get_if<ServiceError>(&outcome)) {
        // The argument is the wording for a reply that gives no better reason: the JSON reader's
        // complaint if parsing failed, else "no note in it". The reader's own text, such as
        // "Failed to save note", is not carried further.
        const bool unparsed = e->domain == NotesService::jsonErrorDomain;
        e->description = result.failureReason(unparsed ? e->description : QStringLiteral("no note in it"));
    }
    return outcome;
}

} // namespace

NotesService::NotesService()
{
    // Called anew for each backend request, so signing in or out takes effect with the next one.
    // With no current user it gives none. The member is public and can be assigned another source.
    idToken = []() -> std::optional<QString> {
        if (const auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    };
}

NotesService &NotesService::shared()
{
    // Created on first use and kept until the program exits, which is what lets createNote and
    // retrySave capture this in callbacks that run much later.
    static NotesService service;
    return service;
}

ServiceError NotesService::error(int code, const QString &description)
{
    return ServiceError{errorDomain, code, description};
}

QString NotesService::isoNow(const QDateTime &now)
{
    // Converting to UTC first makes the text end in "Z": 14:05:09.750 at UTC+2 becomes
    // "T12:05:09Z" after the date, the milliseconds dropped.
    return now.toUTC().toString(Qt::ISODate);
}

// ---- readers ----

std::optional<QList<VoiceNote>> NotesService::readListReply(const QByteArray &body)
{
    // Passing no error object means bad JSON and a reply without a list look the same to this
    // caller; readList checks for the null pointer.
    return readList(body, nullptr);
}

NotesService::NoteOutcome NotesService::readSaveReply(const QByteArray &body, const QString &content,
                                                      const QString &transcript, const QDateTime &now)
{
    QJsonDocument doc;
    if (auto e = parse(body, doc)) {
        printLine("❌ Failed to parse save response: " + e->description);
        return *e;
    }
    // For an array or other non-object this is an empty object, so the lookups below find nothing
    // and the fixed message at the end is used.
    const QJsonObject root = doc.object();
    if (doc.isObject() && root.value("success") == QJsonValue(true) && root.value("note").isObject()) {
        const QJsonObject n = root.value("note").toObject();
        VoiceNote note;
        // Once success is confirmed, a missing field does not undo it: the note is filled up from
        // what was sent, the time passed in and, for the id, a fresh upper-case UUID.
        // {"success":true,"note":{}} therefore still gives a complete note.
        note.id = stringOf(n, "id").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        note.content = stringOf(n, "content").value_or(content);
        note.transcript = stringOf(n, "transcript").value_or(transcript);
        note.createdAt = stringOf(n, "createdAt").value_or(isoNow(now));
        printLine("✅ Note saved to Firebase: " + note.id);
        return note;
    }
    const QString message = stringOf(root, "error").value_or(QStringLiteral("Failed to save note"));
    printLine("❌ Backend error: " + message);
    return error(saveFailed, message);
}

NotesService::NoteOutcome NotesService::readUpdateReply(const QByteArray &body, const QString &noteId,
                                                        const QString &content, const QString &transcript,
                                                        const QDateTime &now)
{
    QJsonDocument doc;
    // Unlike readSaveReply this prints nothing itself; the caller learns of the failure through
    // the outcome alone.
    if (auto e = parse(body, doc))
        return *e;
    const QJsonObject root = doc.object();
    if (doc.isObject() && root.value("success") == QJsonValue(true) && root.value("note").isObject()) {
        const QJsonObject n = root.value("note").toObject();
        VoiceNote note;
        // Falls back to the id the update was asked for, so that the merge into the cache finds
        // the entry to replace instead of adding a second one.
        note.id = stringOf(n, "id").value_or(noteId);
        note.content = stringOf(n, "content").value_or(content);
        note.transcript = stringOf(n, "transcript").value_or(transcript);
        note.createdAt = stringOf(n, "createdAt").value_or(isoNow(now));
        // Has no fallback: the field stays unset when the backend does not give a string.
        note.updatedAt = stringOf(n, "updatedAt");
        return note;
    }
    return error(updateFailed, stringOf(root, "error").value_or(QStringLiteral("Failed to update note")));
}

NotesService::TextOutcome NotesService::readAgentReply(const QByteArray &body)
{
    // No parse error is kept: an unreadable body gives an empty document, hence an empty root, and
    // ends as agentFailed with the fixed message.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject root = doc.object();
    if (doc.isObject() && root.value("success") == QJsonValue(true) && root.value("processed_text").isString())
        return root.value("processed_text").toString();
    return error(agentFailed, stringOf(root, "error").value_or(QStringLiteral("Agent processing failed")));
}

QJsonObject NotesService::agentBody(const QString &transcript, const QString &userId, const QString &userName,
                                    const std::optional<VoiceMetadataProbs> &metadataProbs)
{
    // This object is sent as a string of compact JSON inside the body, not as a nested object; the
    // agent has to parse "app_context" a second time.
    const QJsonObject appContext{{"app_name", "Quovell"}, {"window_title", "Notes"}, {"has_active_text_input", true}};
    QJsonObject body{{"transcript", transcript},
                     {"mode", "notes"},
                     {"user_id", userId},
                     {"user_name", userName},
                     {"app_context", QString::fromUtf8(QJsonDocument(appContext).toJson(QJsonDocument::Compact))}};
    // Without probabilities the key is absent, not null.
    if (metadataProbs)
        body.insert(QStringLiteral("voice_metadata_probs"), QJsonObject::fromVariantMap(metadataProbs->toDictionary()));
    return body;
}

// ---- cache ----

QList<VoiceNote> NotesService::readCachedNotes()
{
    return NotesCache::readFile();
}

QList<VoiceNote> NotesService::merged(QList<VoiceNote> list, const VoiceNote &note)
{
    // The list is a copy, so the caller's own is unchanged. With ids a, b, a changed b gives a, b
    // in the same order, and an unknown c gives c, a, b. The search stops at the first match; a
    // later entry with the same id would stay as it is.
    for (VoiceNote &n : list) {
        if (n.id == note.id) {
            n = note;
            return list;
        }
    }
    list.prepend(note);
    return list;
}

// ---- requests ----

void NotesService::fetchNotes(ListCompletion completion)
{
    // Drops the failure text: a caller of this form gets the cached list after a failure without
    // being told that it is not fresh.
    fetchNotes(ReportingListCompletion([completion = std::move(completion)](const QList<VoiceNote> &list,
                                                                            const QString &) { completion(list); }));
}

void NotesService::fetchNotes(ReportingListCompletion completion)
{
    const std::optional<QUrl> url =
        address(Config::backendURL(), QStringLiteral("/notes/"), DeviceIdManager::shared().deviceId());
    // Ends on the calling thread with an empty list and without looking at the cache, unlike the
    // failures met in receiveListReply.
    if (!url) {
        completion({}, QStringLiteral("the backend address is not valid"));
        return;
    }
    NetworkRequest request(*url, "GET", listTimeout);
    request.maxReplyBytes = maxListReplyBytes;
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        receiveListReply(result, completion);
    });
}

void NotesService::receiveListReply(const NetworkResult &result, ListCompletion completion)
{
    receiveListReply(result, ReportingListCompletion([completion = std::move(completion)](
                                                         const QList<VoiceNote> &list, const QString &) {
        completion(list);
    }));
}

void NotesService::receiveListReply(const NetworkResult &result, ReportingListCompletion completion)
{
    // The posted block holds its own copies of the list, the text and the completion, since the
    // references given to finish may be gone when the main queue gets to it.
    auto finish = [completion](const QList<VoiceNote> &list, const QString &failure) {
        Dispatch::main([completion, list, failure] { completion(list, failure); });
    };
    // The cache is read on its queue, after any write asked for before.
    auto serveCache = [finish](bool sayCount, const QString &failure) {
        NotesCache::shared().read([finish, sayCount, failure](const QList<VoiceNote> &cached) {
            if (sayCount && !cached.isEmpty())
                printLine("🗂️ Using cached notes (" + QString::number(cached.size()) + ")");
            finish(cached, failure);
        });
    };
    // A reply with an error status says so first; the body's own words follow.
    const bool httpFailed = result.error && result.error->isHttpStatus();
    // Must come before the body is looked at: without a reply an empty body would be reported as
    // "the reply was empty" instead of the real cause.
    if (transportFailed(result)) {
        printLine("❌ Failed to fetch notes: " + result.error->description);
        serveCache(true, result.error->reason());
        return;
    }
    const QByteArray &body = result.response.body;
    // Here the status alone can explain the failure. A reply with an error status and a body goes
    // on to be read like any other, and a usable list in it is used.
    if (body.isEmpty()) {
        serveCache(false, httpFailed ? result.error->reason() : QStringLiteral("the reply was empty"));
        return;
    }
    // Starts as NoError because readList leaves it alone when simdjson has parsed the body; the
    // test below would otherwise read a value nobody set.
    QJsonParseError parseError{};
    const std::optional<QList<VoiceNote>> list = readList(body, &parseError);
    // Tested before the list, which is none in this case too; the other way round, broken JSON
    // would be reported as "no notes list".
    if (parseError.error != QJsonParseError::NoError) {
        printLine("❌ Failed to parse notes: " + parseError.errorString());
        serveCache(false, result.failureReason(parseError.errorString()));
        return;
    }
    if (!list) {
        serveCache(false, result.failureReason(QStringLiteral("no notes list")));
        return;
    }
    printLine("📝 Loaded " + QString::number(list->size()) + " notes");
    // Written on the cache queue: the list is handed on without waiting for the disk.
    NotesCache::shared().store(*list);
    // Comes after the store, so a cache read that the completion asks for is queued behind this
    // write. The empty text tells the caller that the backend's answer was used.
    finish(*list, QString());
}

void NotesService::saveNoteToBackend(const QString &content, const QString &transcript, const QString &userId,
                                     const QString &userName, const std::optional<VoiceMetadataProbs> &metadataProbs,
                                     NoteCompletion completion)
{
    const std::optional<QUrl> url = address(Config::backendURL(), QStringLiteral("/notes/save"));
    // Nothing has been sent yet, so the completion runs directly on the calling thread, before
    // this method returns.
    if (!url) {
        completion(error(invalidSaveURL, QStringLiteral("Invalid backend URL")));
        return;
    }
    QJsonObject body{{"user_id", userId}, {"user_name", userName}, {"content", content}, {"transcript", transcript}};
    if (metadataProbs) {
        body.insert(QStringLiteral("voice_metadata_probs"), QJsonObject::fromVariantMap(metadataProbs->toDictionary()));
        printLine(QStringLiteral("🎭 Sending voice metadata to backend for profile update"));
    }
    NetworkRequest request = NetworkRequest::postJSON(*url, body, saveTimeout);
    request.maxReplyBytes = maxNoteReplyBytes;
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    printLine("📝 Saving note to backend: POST " + url->toString(QUrl::FullyEncoded));
    // Content and transcript travel with the callback because readSaveReply fills gaps in the
    // confirmed note from them.
    NetworkSession::shared().send(request, [completion = std::move(completion), content, transcript](
                                               const NetworkResult &result) {
        if (transportFailed(result)) {
            printLine("❌ Failed to save note: " + result.error->description);
            completion(ServiceError::from(*result.error));
            return;
        }
        printLine("📝 Backend save response status: " + QString::number(result.response.statusCode));
        const QByteArray &body = result.response.body;
        // Without a body there is nothing to confirm the save, so even a success status ends as
        // noSaveData, with the reply's stated failure as the text if it has one.
        if (body.isEmpty()) {
            completion(error(noSaveData, result.statedFailure().value_or(QStringLiteral("No data received"))));
            return;
        }
        // The body holds the note's text: only its size is printed.
        if (isUtf8(body))
            printLine(bytesLine(QStringLiteral("📝 Backend raw response: "), body));
        // The status is not tested here: the body's "success" and "note" decide whether the note
        // counts as saved, and withReplyReason then rewrites the reason if it does not.
        completion(withReplyReason(readSaveReply(body, content, transcript, Scheduler::shared().now()), result));
    });
}

void NotesService::updateNote(const QString &noteId, const QString &content, const std::optional<QString> &transcript,
                              NoteCompletion completion)
{
    const QString deviceId = DeviceIdManager::shared().deviceId();
    const QString name = userName();
    const std::optional<QUrl> url = address(Config::backendURL(), QStringLiteral("/notes/"), noteId);
    if (!url) {
        completion(error(invalidUpdateURL, QStringLiteral("Invalid backend URL")));
        return;
    }
    // Without a transcript the content stands in for it: content "Buy milk" is sent as both. A
    // transcript that is given but empty is sent empty. The same value later fills a gap in the
    // reply.
    const QString sentTranscript = transcript.value_or(content);
    const QJsonObject body{{"user_id", deviceId}, {"user_name", name}, {"content", content}, {"transcript", sentTranscript}};
    NetworkRequest request = NetworkRequest::postJSON(*url, body, updateTimeout);
    // postJSON is used for the body it builds; the method is changed afterwards, before sending.
    request.method = "PUT";
    request.maxReplyBytes = maxNoteReplyBytes;
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    printLine("📝 Updating note: PUT " + url->toString(QUrl::FullyEncoded));
    NetworkSession::shared().send(request, [completion = std::move(completion), noteId, content, sentTranscript](
                                               const NetworkResult &result) {
        // Every outcome of the reply goes through here to reach the main queue; calling completion
        // directly would run it on the network callback's thread.
        auto finish = [completion](const NoteOutcome &outcome) {
            Dispatch::main([completion, outcome] { completion(outcome); });
        };
        if (transportFailed(result)) {
            printLine("❌ Failed to update note: " + result.error->description);
            finish(ServiceError::from(*result.error));
            return;
        }
        printLine("📝 Note update response status: " + QString::number(result.response.statusCode));
        const QByteArray &body = result.response.body;
        if (body.isEmpty()) {
            finish(error(noUpdateData, result.statedFailure().value_or(QStringLiteral("No data received"))));
            return;
        }
        if (isUtf8(body))
            printLine(bytesLine(QStringLiteral("📝 Note update raw response: "), body));
        // Just a confirmed note is merged into the cache; after a refused or unreadable reply the
        // cached entry stays as it was.
        const NoteOutcome outcome = withReplyReason(
            readUpdateReply(body, noteId, content, sentTranscript, Scheduler::shared().now()), result);
        // Completes once the merged list is stored, so the cache read next holds the change.
        if (const auto *note = std::get_if<VoiceNote>(&outcome))
            NotesCache::shared().merge(*note, [finish, outcome] { finish(outcome); });
        else
            finish(outcome);
    });
}

void NotesService::processWithAgent(const QString &transcript, const QString &userId, const QString &userName,
                                    const std::optional<VoiceMetadataProbs> &metadataProbs, TextCompletion completion)
{
    const std::optional<QUrl> url = address(Config::agentURL(), QStringLiteral("/process"));
    if (!url) {
        completion(error(invalidAgentURL, QStringLiteral("Invalid agent URL")));
        return;
    }
    if (metadataProbs)
        printLine(QStringLiteral("🎭 Including voice metadata with notes for profile update"));
    NetworkRequest request = AgentProcessRequest::make(agentBody(transcript, userId, userName, metadataProbs), agentTimeout);
    // Replaces whatever address make has set, so the request goes to the one checked and printed
    // here. No bearer token is added, unlike on the backend requests.
    request.url = *url;
    request.maxReplyBytes = maxAgentReplyBytes;
    printLine("📝 Sending to agent: POST " + url->toString(QUrl::FullyEncoded));
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        if (transportFailed(result)) {
            printLine("❌ Agent request failed: " + result.error->description);
            completion(ServiceError::from(*result.error));
            return;
        }
        printLine("📝 Agent response status: " + QString::number(result.response.statusCode));
        const QByteArray &body = result.response.body;
        // Reported like a refusal by the agent; for createNote each error from here has the same
        // effect, a switch to the fixed text rules.
        if (body.isEmpty()) {
            completion(error(agentFailed, QStringLiteral("No data from agent")));
            return;
        }
        if (isUtf8(body))
            printLine(bytesLine(QStringLiteral("📝 Agent raw response: "), body));
        const TextOutcome outcome = readAgentReply(body);
        if (const auto *text = std::get_if<QString>(&outcome))
            printLine("📝 Agent processed successfully: " + QString::number(GraphemeText::count(*text)) + " characters");
        completion(outcome);
    });
}

void NotesService::createNoteFromPCM(const QByteArray &pcmData, CreationCompletion completion)
{
    // Without samples there is nothing to transcribe or to keep, so no pending note goes with the
    // error.
    if (pcmData.isEmpty()) {
        completion(error(noAudio, QStringLiteral("No audio data recorded")), std::nullopt);
        return;
    }
    // Nothing here resamples: the samples must already be at 16000 per second. A kept recording
    // goes through createNote with the rate read from its own file.
    createNote(pcmData, 16000, std::nullopt, std::move(completion));
}

void NotesService::createNote(const QByteArray &pcmData, int sampleRate, const std::optional<PendingNote> &kept,
                              CreationCompletion completion)
{
    const QString userId = DeviceIdManager::shared().deviceId();
    const QString name = kept ? kept->userName : userName();
    // A retry keeps the local id and date of the first attempt, so the caller can match the result
    // to the note it holds, and the note keeps the time it was recorded. The user id is read anew
    // each time.
    const QString localId = kept ? kept->localId : PendingNote::makeLocalId();
    const QString createdAt = kept ? kept->createdAt : isoNow(Scheduler::shared().now());
    printLine("📝 Creating note: Step 1 - Local ASR transcription (PCM: " + QString::number(pcmData.size()) + " bytes)");
    // The samples are captured along with the rest because a failed transcription still has to
    // write them to a file.
    LocalASRService::shared().transcribePCM(pcmData, sampleRate, [this, completion, userId, name, localId, createdAt,
                                                                  pcmData, sampleRate, kept](
                                                                     const LocalASRService::Outcome &asr) {
        if (const auto *e = std::get_if<ServiceError>(&asr)) {
            printLine("❌ ASR failed: " + e->description);
            // The user's recording is not lost with the speech service: it is kept to be
            // transcribed by a retry (this runs off the main thread; the file is written here).
            PendingNote recording{localId, {}, {}, createdAt, name, std::nullopt,
                                  kept && kept->awaitsTranscription() ? kept->audioFile : QString()};
            // On a retry the file already kept is reused and not written again. After keepAudio
            // the same question is asked once more to learn whether there is now a recording to
            // come back to; if not, the error goes out without a pending note.
            if (!recording.awaitsTranscription())
                recording.audioFile = PendingNotesStore::keepAudio(localId, pcmData, sampleRate);
            if (!recording.awaitsTranscription())
                printLine(QStringLiteral("⚠️ The recording could not be kept"));
            completion(*e, recording.awaitsTranscription() ? std::optional(recording) : std::nullopt);
            return;
        }
        const LocalASRResult result = std::get<LocalASRResult>(asr);
        // The transcript is the user's words: only its length is printed.
        printLine("📝 ASR transcript: " + QString::number(GraphemeText::count(result.transcript)) + " characters");
        // No pending note is handed back, on a retry as well: the speech service did answer, and
        // there are no words to save.
        if (result.transcript.isEmpty()) {
            completion(error(noSpeech, QStringLiteral("No speech detected")), std::nullopt);
            return;
        }
        // Can leave nothing: a transcript of just "<unk>" passes the test above and is empty from
        // here on. The agent, the save and the pending note all get the cleaned text, not the raw
        // one.
        const QString cleaned = cleanTranscript(result.transcript);
        const auto probs = result.metadataProbs;
        processWithAgent(cleaned, userId, name, probs, [this, completion, cleaned, userId, name, probs, localId,
                                                           createdAt](const TextOutcome &agent) {
            QString content;
            if (const auto *text = std::get_if<QString>(&agent)) {
                printLine("📝 Processed note: " + QString::number(GraphemeText::count(*text)) + " characters");
                content = *text;
            } else {
                // A failed agent does not fail the note: the fixed rules supply the content and
                // the save goes ahead, so this error is printed and not handed to the caller.
                printLine("⚠️ Agent processing failed, structuring raw transcript: "
                          + std::get<ServiceError>(agent).description);
                content = structureRawTranscript(cleaned);
            }
            // Built from the very values being sent, so a retry repeats the same save. The audio
            // file is left empty: the words are known now, and retrySave can go straight to the
            // save.
            PendingNote pending{localId, content, cleaned, createdAt, name, probs, {}};
            saveNoteToBackend(content, cleaned, userId, name, probs, [completion, pending](const NoteOutcome &saved) {
                if (std::holds_alternative<VoiceNote>(saved))
                    completion(saved, std::nullopt);
                else
                    completion(saved, pending);
            });
        });
    });
}

void NotesService::retrySave(const PendingNote &pending, CreationCompletion completion)
{
    // A note with its words is sent as it was kept, without the speech service or the agent. If
    // the save fails again the same pending note comes back, so this can be repeated any number of
    // times.
    if (!pending.awaitsTranscription()) {
        saveNoteToBackend(pending.content, pending.transcript, DeviceIdManager::shared().deviceId(), pending.userName,
                          pending.metadataProbs, [completion, pending](const NoteOutcome &saved) {
                              if (std::holds_alternative<VoiceNote>(saved))
                                  completion(saved, std::nullopt);
                              else
                                  completion(saved, pending);
                          });
        return;
    }
    // The kept recording is read off the main thread, then transcribed as a new one would be.
    Dispatch::global([this, pending, completion] {
        const std::optional<PendingNotesStore::Audio> audio = PendingNotesStore::readAudio(pending.audioFile);
        // The pending note is returned unchanged, so the caller still holds its reference to the
        // recording.
        if (!audio) {
            completion(error(noAudio, QStringLiteral("The kept recording could not be read")), pending);
            return;
        }
        // Passing pending as the kept note carries over its local id, date, user name and file. If
        // the save then fails, what comes back holds words in place of the recording.
        createNote(audio->samples, audio->sampleRate, pending, completion);
    });
}

// ---- text rules ----

QString NotesService::cleanTranscript(const QString &text)
{
    QString s = text;
    // Has to come before the spaces are reduced, because it creates double ones: "a <unk> b"
    // becomes "a", two spaces, "b", and the pass below makes that "a b".
    s.remove(QStringLiteral("<unk>"), Qt::CaseInsensitive);
    // One left-to-right pass: a run of four spaces becomes two.
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Each pair gives one space and both are consumed, so three spaces become two: one from
        // the pair, one from the single left over. The length test must stand before the look at
        // the next character. Tabs and line breaks are copied as they are.
        if (s.at(i) == u' ' && i + 1 < s.size() && s.at(i + 1) == u' ') {
            out += u' ';
            ++i;
        } else {
            out += s.at(i);
        }
    }
    return out.trimmed();
}

QString NotesService::structureRawTranscript(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("# Quick Note\n\n- (empty)");
    static const QRegularExpression blanks(QStringLiteral("[ \\t]"));
    // Empty parts are skipped so that repeated blanks do not use up any of the eight title words.
    const QStringList words = trimmed.split(blanks, Qt::SkipEmptyParts);
    QString title = words.mid(0, 8).join(u' ');
    // Eight words stand as they are; with nine, the first eight are followed by the ellipsis.
    if (words.size() > 8)
        title += QStringLiteral("…");
    if (!title.isEmpty()) {
        // A character outside the 16-bit range takes two units; taking one would cut the pair in
        // half, and its upper-case form could not be found. The rest of the title keeps its case.
        const qsizetype firstLength = title.at(0).isHighSurrogate() && title.size() > 1 ? 2 : 1;
        title = title.left(firstLength).toUpper() + title.mid(firstLength);
    }
    static const QRegularExpression stops(QStringLiteral("[.!?]"));
    QStringList sentences;
    // Splitting removes the stop marks and leaves empty pieces between adjacent ones: "Wait...
    // go!" gives "Wait", two empty pieces, "go" and another empty one, of which two sentences
    // remain.
    for (const QString &piece : trimmed.split(stops)) {
        const QString s = piece.trimmed();
        if (!s.isEmpty())
            sentences << s;
    }
    // Up to two sentences stay one paragraph, taken from the text itself and so with its stop
    // marks. "call home. buy milk. pay rent." has three, and gives the title "Call home. buy milk.
    // pay rent." over the lines "- call home", "- buy milk" and "- pay rent".
    if (sentences.size() <= 2)
        return "# " + title + "\n\n" + trimmed;
    QStringList lines;
    for (const QString &s : sentences)
        lines << "- " + s;
    return "# " + title + "\n\n" + lines.join(u'\n');
}
