/*
 * Keeps the unsaved notes as one JSON array on disk, with a WAV file for each recording that still
 * waits for its words. load() and save() run in turn on one serial queue and share the set of
 * recordings the list last named, which is how a save finds the files to delete. The audio
 * functions are static and work on the calling thread, outside that queue.
 */
#include "notes/PendingNotesStore.h"

#include "core/Dispatch.h"
#include "core/LocalCache.h"
#include "core/PrivateStorage.h"
#include "core/StoredFile.h"
#include "core/ConsoleLine.h"
#include "core/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

PendingNotesStore::PendingNotesStore() : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.pendingnotes"))) {}

PendingNotesStore &PendingNotesStore::shared()
{
    static PendingNotesStore store;
    return store;
}

QString PendingNotesStore::path()
{
    const QString dir = LocalCache::baseDir();
    // An empty base folder has to give an empty path, or the name would land at the root as
    // "/pending-notes.json".
    return dir.isEmpty() ? QString() : dir + "/" + fileName;
}

QList<PendingNote> PendingNotesStore::readFile()
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    QList<PendingNote> notes;
    StoredFile::read(file, maxFileBytes, [&notes](const QByteArray &bytes) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isArray())
            return false;
        QList<PendingNote> read;
        for (const QJsonValue &v : doc.array()) {
            auto note = PendingNote::fromJson(v.toObject());
            // One bad entry rejects the whole file. An entry that is no object turns into an empty
            // one here and fails the same way.
            if (!note)
                return false;
            read << *note;
        }
        // Assigned only after the last entry has passed, so the caller gets the full list or an
        // empty one, never a part.
        notes = read;
        return true;
    });
    return notes;
}

namespace {
QSet<QString> audioOf(const QList<PendingNote> &notes)
{
    QSet<QString> files;
    for (const PendingNote &n : notes)
        if (n.awaitsTranscription())
            files.insert(n.audioFile);
    return files;
}
} // namespace

void PendingNotesStore::load(std::function<void(const QList<PendingNote> &)> completion)
{
    // The set is captured by its shared pointer, so the queued work does not reach through this.
    // It is touched only on the queue and therefore needs no lock.
    m_queue->async([known = m_knownAudio, completion = std::move(completion)] {
        const QList<PendingNote> notes = readFile();
        closeToOthers();
        *known = audioOf(notes);
        Dispatch::main([completion, notes] { completion(notes); });
    });
}

void PendingNotesStore::keepPrivate()
{
    m_queue->async([] { closeToOthers(); });
}

// The recordings waiting there are the user's voice, however an earlier release left them.
void PendingNotesStore::closeToOthers()
{
    const QString file = path();
    if (file.isEmpty())
        return;
    if (QFileInfo::exists(file))
        PrivateStorage::keepPrivate(file);
    PrivateStorage::keepFolderPrivate(audioFolder());
}

void PendingNotesStore::save(const QList<PendingNote> &notes)
{
    m_queue->async([known = m_knownAudio, notes] {
        QJsonArray array;
        for (const PendingNote &n : notes)
            array.append(n.toJson());
        const QString file = path();
        QString error;
        // The list is written before any recording goes. If the write fails, the set stays as it
        // was and the files named by the list on disk remain.
        if (file.isEmpty() || !StoredFile::write(file, QJsonDocument(array).toJson(QJsonDocument::Compact), &error)) {
            printLine("⚠️ Failed to keep unsaved notes: " + error);
            return;
        }
        // Once the list no longer names them, the recordings of notes saved or transcribed since go.
        const QSet<QString> kept = audioOf(notes);
        // With a.wav and b.wav known and a new list that names only b.wav, a.wav is removed and
        // b.wav becomes the known set.
        for (const QString &gone : std::as_const(*known))
            if (!kept.contains(gone))
                QFile::remove(QDir(audioFolder()).filePath(gone));
        *known = kept;
    });
}

QString PendingNotesStore::audioFolder()
{
    const QString dir = LocalCache::baseDir();
    return dir.isEmpty() ? QString() : dir + "/" + audioFolderName;
}

QString PendingNotesStore::keepAudio(const QString &localId, const QByteArray &samples, int sampleRate)
{
    const QString folder = audioFolder();
    if (!PrivateStorage::makeFolder(folder))
        return {};
    const QString name = localId + QStringLiteral(".wav");
    if (!WavFile::write(QDir(folder).filePath(name), samples, sampleRate, 1))
        return {};
    return name;
}

std::optional<PendingNotesStore::Audio> PendingNotesStore::readAudio(const QString &audioFile)
{
    const QString folder = audioFolder();
    if (folder.isEmpty() || audioFile.isEmpty())
        return std::nullopt;
    QFile file(QDir(folder).filePath(audioFile));
    PrivateStorage::keepPrivate(file.fileName());
    // The size is checked before readAll(), so an oversized file is never taken into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxAudioBytes)
        return std::nullopt;
    const std::optional<WavFile::Audio> wav = WavFile::decode(file.readAll());
    // Audio carries no channel count, so anything but mono is turned away.
    if (!wav || wav->channels != 1 || wav->samples.isEmpty())
        return std::nullopt;
    return Audio{wav->samples, wav->sampleRate};
}

void PendingNotesStore::waitIdle()
{
    // Completions that load() has passed to the main queue may still be waiting to run when this
    // returns.
    m_queue->waitIdle();
}
