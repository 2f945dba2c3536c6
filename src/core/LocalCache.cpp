/*
 * Stores two JSON files in a per-user cache folder and reads them back. Each save and load goes
 * through the helper of that name, which asks baseDir for the folder and leaves the file work to
 * StoredFile. Loads hand StoredFile a check on the bytes, and any outcome other than a good read
 * becomes an empty optional, so callers don't learn the reason.
 */
#include "core/LocalCache.h"

#include "core/PrivateStorage.h"
#include "core/StoredFile.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdio>
#include <functional>

namespace {
void print(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// error must not be null: the failure branch reads it, relying on baseDir to fill it whenever it
// returns an empty path.
bool save(const QString &name, const QByteArray &bytes, QString *error)
{
    const QString dir = LocalCache::baseDir(error);
    if (dir.isEmpty()) {
        // StoredFile::write isn't reached on this path, so the failure has to be reported here.
        StoredFile::reportSaveFailure(name, *error);
        return false;
    }
    return StoredFile::write(dir + "/" + name, bytes, error);
}

std::optional<QByteArray> load(const QString &name, const std::function<bool(const QByteArray &)> &isValid)
{
    const QString dir = LocalCache::baseDir();
    if (dir.isEmpty())
        return std::nullopt;
    StoredFile::ReadResult r = StoredFile::read(dir + "/" + name, StoredFile::cacheLimit, isValid);
    if (r.outcome != StoredFile::Outcome::read)
        return std::nullopt;
    return r.bytes;
}
} // namespace

// Runs for every save and load, so a folder deleted while the program runs is made again on the
// next use.
QString LocalCache::baseDir(QString *error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data folder");
        return {};
    }
    const QString dir = base + "/Quovell/Cache";
    if (!PrivateStorage::makeFolder(dir)) {
        if (error)
            *error = QStringLiteral("cannot create the folder ") + dir;
        return {};
    }
    return dir;
}

void LocalCache::saveNotes(const QJsonArray &notes)
{
    QString error;
    if (save("notes.json", QJsonDocument(notes).toJson(QJsonDocument::Compact), &error))
        print(QStringLiteral("💾 Cached %1 notes locally").arg(notes.size()));
    else
        print(QStringLiteral("⚠️ Failed to cache notes: ") + error);
}

// The bytes are stored without a check; whether they are JSON is tested when they are loaded.
void LocalCache::saveHistoryResponseData(const QByteArray &data)
{
    QString error;
    if (save("history.json", data, &error))
        print(QStringLiteral("💾 Cached history locally (%1 bytes)").arg(data.size()));
    else
        print(QStringLiteral("⚠️ Failed to cache history: ") + error);
}

std::optional<QJsonArray> LocalCache::loadNotes()
{
    QJsonArray notes;
    // The check keeps the array it parsed, which spares a second parse. Valid JSON that isn't an
    // array is refused too.
    const auto bytes = load(QStringLiteral("notes.json"), [&notes](const QByteArray &b) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(b, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return false;
        notes = doc.array();
        return true;
    });
    if (!bytes)
        return std::nullopt;
    return notes;
}

std::optional<QByteArray> LocalCache::loadHistoryResponseData()
{
    return load(QStringLiteral("history.json"), [](const QByteArray &b) {
        QJsonParseError error;
        QJsonDocument::fromJson(b, &error);
        return error.error == QJsonParseError::NoError;
    });
}

std::optional<QJsonDocument> LocalCache::loadHistoryResponse()
{
    QJsonDocument doc;
    const auto bytes = load(QStringLiteral("history.json"), [&doc](const QByteArray &b) {
        QJsonParseError error;
        // A failed parse leaves a null document here, but it never gets out, because load then
        // returns nothing.
        doc = QJsonDocument::fromJson(b, &error);
        return error.error == QJsonParseError::NoError;
    });
    if (!bytes)
        return std::nullopt;
    return doc;
}
