/*
 * Turns notes that still wait to be stored into JSON objects and back, and makes the ids they go
 * by meanwhile. Reading refuses an object that lacks one of four string fields, while a missing or
 * unusable optional field is just left unset.
 */
#include "notes/PendingNote.h"

#include <QUuid>

QJsonObject PendingNote::toJson() const
{
    QJsonObject json{{"localId", localId}, {"content", content}, {"transcript", transcript},
                     {"createdAt", createdAt}, {"userName", userName}};
    if (metadataProbs)
        json.insert(QStringLiteral("voice_metadata_probs"), metadataProbs->toJson());
    if (!audioFile.isEmpty())
        json.insert(QStringLiteral("audioFile"), audioFile);
    return json;
}

std::optional<PendingNote> PendingNote::fromJson(const QJsonObject &json)
{
    for (const char *key : {"localId", "content", "transcript", "createdAt"})
        if (!json.value(QLatin1String(key)).isString())
            return std::nullopt;
    PendingNote p;
    p.localId = json.value("localId").toString();
    p.content = json.value("content").toString();
    p.transcript = json.value("transcript").toString();
    p.createdAt = json.value("createdAt").toString();
    p.userName = json.value("userName").toString();
    if (json.value("voice_metadata_probs").isObject())
        p.metadataProbs = VoiceMetadataProbs::fromJson(json.value("voice_metadata_probs").toObject());
    // Only a plain file name: the recording lives in the store's folder, nowhere else.
    const QString audio = json.value("audioFile").toString();
    // A name that fails here is dropped but its note is kept: "a/b.wav" leaves audioFile empty, so
    // awaitsTranscription() is false.
    if (!audio.isEmpty() && !audio.contains(u'/') && audio != QLatin1String("..") && audio != QLatin1String("."))
        p.audioFile = audio;
    return p;
}

QString PendingNote::makeLocalId()
{
    // Left without braces, the id also serves as the stem of a file name, to which
    // PendingNotesStore::keepAudio() adds ".wav".
    return QStringLiteral("pending-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
