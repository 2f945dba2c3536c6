#pragma once

#include "notes/PendingNote.h"

#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// "pending-notes.json" beside the notes cache: the dictated notes whose save failed. Read and
// written on a queue of its own, whole and atomically; a file that cannot be read is set aside and
// never overwritten. Completions run on the main queue.
//
// Recordings not transcribed yet are WAV files in "pending-audio" beside it; a save removes the
// recordings of notes that the list it replaces held and the new one does not. A load, and
// keepPrivate() at start, make the list, that folder and its files the user's alone, as an earlier
// release may have left them open.
class PendingNotesStore {
public:
    static inline const QString fileName = QStringLiteral("pending-notes.json");
    static inline const QString audioFolderName = QStringLiteral("pending-audio");
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // A recording of an hour at 16 kHz is about 115 MB.
    static constexpr qint64 maxAudioBytes = 256 * 1024 * 1024;

    static PendingNotesStore &shared();

    void load(std::function<void(const QList<PendingNote> &)> completion);
    // Makes what the store keeps the user's alone, on its queue: at start, before anything reads it.
    void keepPrivate();
    // Replaces the stored list with this one (the last call wins).
    void save(const QList<PendingNote> &notes);
    // Blocks until the queued reads and writes are done (tests, benchmarks).
    void waitIdle();

    // The file's path; empty when the folder cannot be had.
    static QString path();
    static QList<PendingNote> readFile();

    // Writes 16-bit mono samples as the recording of note localId (atomically; this waits on the
    // disk, so never on the main thread). Its file name, empty when it could not be written.
    static QString keepAudio(const QString &localId, const QByteArray &samples, int sampleRate);
    // The samples of a kept recording and their rate; nothing when it cannot be read. Waits on the
    // disk: never on the main thread.
    struct Audio {
        QByteArray samples;
        int sampleRate = 0;
    };
    static std::optional<Audio> readAudio(const QString &audioFile);
    static QString audioFolder();

private:
    PendingNotesStore();
    // The list, the recordings' folder and every recording in it (on the queue).
    static void closeToOthers();
    std::shared_ptr<SerialQueue> m_queue;
    // The recordings of the list last read or written (queue only).
    std::shared_ptr<QSet<QString>> m_knownAudio = std::make_shared<QSet<QString>>();
};
