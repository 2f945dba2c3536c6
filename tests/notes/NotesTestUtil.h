#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Lines written to standard output from its making until text() is first read (so test failures,
// printed later, stay on the terminal).
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The run's cache folder ("Quovell/Cache" in the test-mode data folder), emptied for one test.
class FreshCacheFolder {
public:
    FreshCacheFolder() { clear(); }
    ~FreshCacheFolder() { clear(); }
    static QString path()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell/Cache";
    }
    static void clear() { QDir(path()).removeRecursively(); }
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
