#include "notes/PendingNotesStore.h"

#include "core/Dispatch.h"
#include "core/LocalCache.h"
#include "core/StoredFile.h"
#include "voice/ConsoleLine.h"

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
            if (!note)
                return false;
            read << *note;
        }
        notes = read;
        return true;
    });
    return notes;
}

void PendingNotesStore::load(std::function<void(const QList<PendingNote> &)> completion)
{
    m_queue->async([completion = std::move(completion)] {
        const QList<PendingNote> notes = readFile();
        Dispatch::main([completion, notes] { completion(notes); });
    });
}

void PendingNotesStore::save(const QList<PendingNote> &notes)
{
    m_queue->async([notes] {
        QJsonArray array;
        for (const PendingNote &n : notes)
            array.append(n.toJson());
        const QString file = path();
        QString error;
        if (file.isEmpty() || !StoredFile::write(file, QJsonDocument(array).toJson(QJsonDocument::Compact), &error))
            printLine("⚠️ Failed to keep unsaved notes: " + error);
    });
}

void PendingNotesStore::waitIdle()
{
    m_queue->waitIdle();
}
