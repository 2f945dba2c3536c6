#pragma once

#include "core/LocalASRResult.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A dictated note whose save failed, kept on this machine until a retry stores it; or a recording
// the speech service could not transcribe, kept until a retry does (its words are not known yet).
struct PendingNote {
    QString localId;      // "pending-<uuid>", never a backend id
    QString content;
    QString transcript;
    QString createdAt;    // ISO 8601, UTC
    QString userName;
    std::optional<VoiceMetadataProbs> metadataProbs;
    // The recording not transcribed yet: its file's name in PendingNotesStore::audioFolder();
    // empty for a note whose words are known.
    QString audioFile;

    bool awaitsTranscription() const { return !audioFile.isEmpty(); }

    QJsonObject toJson() const;
    // None unless "localId", "content", "transcript" and "createdAt" are strings.
    static std::optional<PendingNote> fromJson(const QJsonObject &json);
    static QString makeLocalId();

    bool operator==(const PendingNote &) const = default;
};
