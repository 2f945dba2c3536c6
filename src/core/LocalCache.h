#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

// The last good notes list and history reply on disk ("Quovell/Cache" in the XDG data folder), so
// they can be shown when the backend cannot be reached. Writes are atomic; failures are printed,
// reported once to the user and swallowed.
namespace LocalCache {

// The cache folder, made when missing; empty (reason in *error) when it cannot be had.
QString baseDir(QString *error = nullptr);
// "notes.json": the notes in their JSON form, as one compact array.
void saveNotes(const QJsonArray &notes);
// "history.json": the backend's reply bytes exactly as received.
void saveHistoryResponseData(const QByteArray &data);

// The cached files for when the backend cannot be reached; none when missing. A damaged or
// oversized file is set aside (StoredFile) and none is returned.
std::optional<QJsonArray> loadNotes();
std::optional<QByteArray> loadHistoryResponseData();
// The same file read as JSON, parsed once for the check and the caller.
std::optional<QJsonDocument> loadHistoryResponse();

} // namespace LocalCache
