#pragma once

#include "notes/PendingNote.h"

#include <QList>

#include <functional>
#include <memory>

class SerialQueue;

// "pending-notes.json" beside the notes cache: the dictated notes whose save failed. Read and
// written on a queue of its own, whole and atomically; a file that cannot be read is set aside and
// never overwritten. Completions run on the main queue.
class PendingNotesStore {
public:
    static inline const QString fileName = QStringLiteral("pending-notes.json");
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    static PendingNotesStore &shared();

    void load(std::function<void(const QList<PendingNote> &)> completion);
    // Replaces the stored list with this one (the last call wins).
    void save(const QList<PendingNote> &notes);
    // Blocks until the queued reads and writes are done (tests, benchmarks).
    void waitIdle();

    // The file's path; empty when the folder cannot be had.
    static QString path();
    static QList<PendingNote> readFile();

private:
    PendingNotesStore();
    std::shared_ptr<SerialQueue> m_queue;
};
