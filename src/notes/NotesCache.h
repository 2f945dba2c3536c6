#pragma once

#include "notes/VoiceNote.h"

#include <QList>

#include <functional>
#include <memory>

class SerialQueue;

// The notes cache ("notes.json", written through LocalCache). Every read and write of it runs in
// turn on one queue of its own: a read sees each write asked for before it, a later write lands
// after an earlier one, and no caller waits for the disk. Completions run on the cache queue.
class NotesCache {
public:
    static NotesCache &shared();

    // Writes the notes in their cache form (one compact array, made on the queue) after what was
    // asked for before.
    void store(QList<VoiceNote> notes);
    // The cached list, read after the writes asked for before.
    void read(std::function<void(const QList<VoiceNote> &)> completion);
    // Reads the list, puts the note in (NotesService::merged) and writes it back, in one turn.
    void merge(const VoiceNote &note, std::function<void()> done);
    // Runs fn on the cache queue in turn (tests hold the queue with it).
    void async(std::function<void()> fn);
    // Blocks until the reads and writes asked for so far are done (tests, benchmarks).
    void waitIdle();

    // The cached list read now on the calling thread; empty when missing or unreadable (an
    // undecodable file is set aside).
    static QList<VoiceNote> readFile();

private:
    NotesCache();
    std::shared_ptr<SerialQueue> m_queue;
};
