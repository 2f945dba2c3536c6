#include "core/LocalCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

namespace {
void print(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool save(const QString &name, const QByteArray &bytes, QString *error)
{
    const QString dir = LocalCache::baseDir(error);
    return !dir.isEmpty() && writeAtomically(dir + "/" + name, bytes, error);
}
} // namespace

QString LocalCache::baseDir(QString *error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data folder");
        return {};
    }
    const QString dir = base + "/Quovell/Cache";
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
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

void LocalCache::saveHistoryResponseData(const QByteArray &data)
{
    QString error;
    if (save("history.json", data, &error))
        print(QStringLiteral("💾 Cached history locally (%1 bytes)").arg(data.size()));
    else
        print(QStringLiteral("⚠️ Failed to cache history: ") + error);
}
