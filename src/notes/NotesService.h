#pragma once

#include "core/NetworkRequest.h"
#include "notes/PendingNote.h"
#include "notes/VoiceNote.h"
#include "core/LocalASRResult.h"
#include "core/ServiceError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

// The device's voice notes on the backend ("/notes/…"), their local cache and the making of a note
// from a recording (speech service, then the local agent or fixed rules, then the backend).
// Holds no state. List and update complete on the main queue; save and creation complete on the
// queue that delivered the last reply (the caller hops itself); a request whose address cannot
// be formed completes at once on the calling thread. Every operation completes exactly once.
class NotesService {
public:
    using NoteOutcome = std::variant<VoiceNote, ServiceError>;
    using NoteCompletion = std::function<void(const NoteOutcome &)>;
    using ListCompletion = std::function<void(const QList<VoiceNote> &)>;
    // The list and, when the request failed, why in one readable line (the list is then the
    // cached one, possibly empty); failure is empty when the backend's answer was used.
    using ReportingListCompletion = std::function<void(const QList<VoiceNote> &, const QString &failure)>;
    using TextOutcome = std::variant<QString, ServiceError>;
    using TextCompletion = std::function<void(const TextOutcome &)>;
    // A failed save hands back what was made, so the dictation is not lost.
    using CreationCompletion = std::function<void(const NoteOutcome &, const std::optional<PendingNote> &unsaved)>;

    static inline const QString errorDomain = QStringLiteral("NotesService");
    static inline const QString jsonErrorDomain = QStringLiteral("JSON");
    enum Code {
        noAudio = 0,
        noSpeech = 1,
        invalidAgentURL = 2,
        agentFailed = 3,
        invalidSaveURL = 4,
        noSaveData = 5,
        saveFailed = 6,
        invalidUpdateURL = 20,
        noUpdateData = 21,
        updateFailed = 22,
    };

    static constexpr double listTimeout = 10.0;
    static constexpr double saveTimeout = 15.0;
    static constexpr double updateTimeout = 15.0;
    static constexpr double agentTimeout = 30.0;
    static constexpr qint64 maxListReplyBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxNoteReplyBytes = 1024 * 1024;
    static constexpr qint64 maxAgentReplyBytes = 4 * 1024 * 1024;

    static NotesService &shared();

    // The signed-in account's token for "Authorization: Bearer" on backend requests.
    std::function<std::optional<QString>()> idToken;

    void fetchNotes(ListCompletion completion);
    void fetchNotes(ReportingListCompletion completion);
    void updateNote(const QString &noteId, const QString &content, const std::optional<QString> &transcript,
                    NoteCompletion completion);
    void saveNoteToBackend(const QString &content, const QString &transcript, const QString &userId,
                           const QString &userName, const std::optional<VoiceMetadataProbs> &metadataProbs,
                           NoteCompletion completion);
    // Transcribes, shapes and saves a recorded note. A note that could not be saved comes back as
    // `unsaved` to be kept: with its words, or, when the speech service failed, as its recording.
    void createNoteFromPCM(const QByteArray &pcmData, CreationCompletion completion);
    void processWithAgent(const QString &transcript, const QString &userId, const QString &userName,
                          const std::optional<VoiceMetadataProbs> &metadataProbs, TextCompletion completion);
    // Sends a kept note's save again (its own content, transcript and probabilities); a kept
    // recording is transcribed first. A note still not saved comes back as `unsaved`, under its
    // local id (with its words once they are known).
    void retrySave(const PendingNote &pending, CreationCompletion completion);

    // Fixed rules when the agent gives nothing: "# <title>\n\n" and a paragraph or "- " lines.
    static QString structureRawTranscript(const QString &text);
    // Drops "<unk>" in any case, one pass of "  " → " ", trims.
    static QString cleanTranscript(const QString &text);

    // Readers of the replies, as the requests use them.
    // The notes of a list reply; none when the reply is not usable (the cache is served instead).
    static std::optional<QList<VoiceNote>> readListReply(const QByteArray &body);
    // What the list request does with its outcome, on the network callback thread: the notes of a
    // usable reply are handed on and stored in the cache (NotesCache, not waited for); otherwise the
    // cache is served. Completes on the main queue.
    static void receiveListReply(const NetworkResult &result, ListCompletion completion);
    static void receiveListReply(const NetworkResult &result, ReportingListCompletion completion);
    static NoteOutcome readSaveReply(const QByteArray &body, const QString &content, const QString &transcript,
                                     const QDateTime &now);
    static NoteOutcome readUpdateReply(const QByteArray &body, const QString &noteId, const QString &content,
                                       const QString &transcript, const QDateTime &now);
    static TextOutcome readAgentReply(const QByteArray &body);
    static QJsonObject agentBody(const QString &transcript, const QString &userId, const QString &userName,
                                 const std::optional<VoiceMetadataProbs> &metadataProbs);

    // The cached list read now (NotesCache::readFile); empty when missing or unreadable (an
    // undecodable file is set aside).
    static QList<VoiceNote> readCachedNotes();
    // The changed note put in place of the first with its id, else at the front.
    static QList<VoiceNote> merged(QList<VoiceNote> list, const VoiceNote &note);

    static ServiceError error(int code, const QString &description);
    // Default ISO 8601: UTC, no fraction.
    static QString isoNow(const QDateTime &now);

private:
    NotesService();
    // From the samples on: transcription, the agent's shaping, the save. `kept` is the note as it
    // is kept so far (its local id and date), or a new one.
    void createNote(const QByteArray &pcmData, int sampleRate, const std::optional<PendingNote> &kept,
                    CreationCompletion completion);
};
