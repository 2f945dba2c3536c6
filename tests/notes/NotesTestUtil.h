#pragma once

#include "notes/NotesCache.h"
#include "support/StdoutCapture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// The run's cache folder ("Quovell/Cache" in the test-mode data folder), emptied for one test once
// the notes cache writes asked for so far have landed.
class FreshCacheFolder {
public:
    FreshCacheFolder() { clear(); }
    ~FreshCacheFolder() { clear(); }
    static QString path()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell/Cache";
    }
    static void clear()
    {
        NotesCache::shared().waitIdle();
        QDir(path()).removeRecursively();
    }
    static void write(const QByteArray &bytes)
    {
        QDir().mkpath(path());
        QFile f(path() + "/history.json");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    static QByteArray read()
    {
        QFile f(path() + "/history.json");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};
