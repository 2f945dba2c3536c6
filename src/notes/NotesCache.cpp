/*
 * Keeps the notes list on disk by handing each read, write and merge to one serial queue as a
 * task. The tasks capture what they need by value, so callers may go on at once.
 */
#include "notes/NotesCache.h"

#include "core/Dispatch.h"
#include "core/LocalCache.h"
#include "core/StoredFile.h"
#include "notes/NotesService.h"

NotesCache::NotesCache() : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.notescache"))) {}

NotesCache &NotesCache::shared()
{
    static NotesCache cache;
    return cache;
}

void NotesCache::store(QList<VoiceNote> notes)
{
    m_queue->async([notes = std::move(notes)] { LocalCache::saveNotes(VoiceNote::toJsonArray(notes)); });
}

void NotesCache::read(std::function<void(const QList<VoiceNote> &)> completion)
{
    m_queue->async([completion = std::move(completion)] { completion(readFile()); });
}

void NotesCache::merge(const VoiceNote &note, std::function<void()> done)
{
    // Reading and writing back form a single task, so no store can slip in between and be
    // overwritten with older data.
    m_queue->async([note, done = std::move(done)] {
        LocalCache::saveNotes(VoiceNote::toJsonArray(NotesService::merged(readFile(), note)));
        done();
    });
}

void NotesCache::async(std::function<void()> fn)
{
    m_queue->async(std::move(fn));
}

void NotesCache::waitIdle()
{
    m_queue->waitIdle();
}

QList<VoiceNote> NotesCache::readFile()
{
    const std::optional<QJsonArray> array = LocalCache::loadNotes();
    if (!array)
        return {};
    // One note that does not decode makes the whole list count as empty, and the file is then set
    // aside. A missing array returned earlier and leaves the file alone.
    if (auto notes = VoiceNote::fromJsonArray(*array))
        return *notes;
    const QString dir = LocalCache::baseDir();
    if (!dir.isEmpty())
        StoredFile::setAside(dir + "/notes.json", QStringLiteral("a note in it is not readable"));
    return {};
}
