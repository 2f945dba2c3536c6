/*
 * Points standard output and error at a log file named after the current day. start claims a
 * process-wide flag, makes the folder, removes old logs and then calls redirect, which swaps the
 * descriptors. When a step fails, output stays where it was.
 */
#include "core/LogFileRedirector.h"

#include "core/PrivateStorage.h"
#include "core/Scheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_started{false};
// Stays -1 until redirect first saves the old standard error; atomic so that other threads can
// read it.
std::atomic<int> g_fallback{-1};
}

int LogFileRedirector::fallbackDescriptor()
{
    return g_fallback;
}

// Tells that start was called, not that redirection succeeded.
bool LogFileRedirector::isStarted()
{
    return g_started;
}

QString LogFileRedirector::logDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString dir = base + "/Quovell/Logs";
    return PrivateStorage::makeFolder(dir) ? dir : QString();
}

QString LogFileRedirector::dailyFileName(const QDateTime &localNow)
{
    return localNow.toLocalTime().toString("yyyy-MM-dd") + ".log";
}

void LogFileRedirector::cleanupOldLogs(const QString &directory, const QDateTime &now)
{
    // At 09:00 on 10 May the cutoff is 09:00 on 7 May: a file written at 08:59 that day goes, one
    // written at 09:00 stays.
    const QDateTime cutoff = now.addDays(-keepDays);
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        if (info.suffix() != "log")
            continue;
        const QDateTime modified = info.lastModified();
        // A file whose time can't be read is kept.
        if (modified.isValid() && modified < cutoff)
            QFile::remove(info.absoluteFilePath());
    }
    // The days kept may have been written by an earlier release, readable by others.
    PrivateStorage::keepFolderPrivate(directory);
}

bool LogFileRedirector::redirect(const QString &path)
{
    // Text still buffered belongs to the old destination, so it must leave before the descriptors
    // change.
    std::fflush(stdout);
    std::fflush(stderr);
    // Opened before anything is altered, so a failure leaves both streams as they were.
    const int fd = PrivateStorage::openForAppending(path);
    if (fd < 0)
        return false;
    // Must come before dup2 replaces descriptor 2, and only once: a second redirection would
    // otherwise save the first log file. Close-on-exec keeps the copy out of programs the process
    // starts.
    if (g_fallback < 0)
        g_fallback = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    // Unbuffered, so every write reaches the file at once, from any thread.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void LogFileRedirector::start()
{
    // Exchange tests and sets in one step, so of two simultaneous callers only one goes on. The
    // flag stays set after a failure, so there is no second try.
    if (g_started.exchange(true))
        return;
    const QString dir = logDirectory();
    if (dir.isEmpty()) {
        std::printf("⚠️ Failed to start LogFileRedirector: %s\n", "the log folder cannot be created");
        return;
    }
    const QDateTime now = Scheduler::shared().now();
    const QString path = dir + "/" + dailyFileName(now);
    cleanupOldLogs(dir, now);
    if (!redirect(path)) {
        // Output stays on standard error.
        std::fprintf(stderr, "⚠️ Failed to start LogFileRedirector: cannot open %s: %s\n",
            QFile::encodeName(path).constData(), std::strerror(errno));
        return;
    }
    std::printf("🗂️ Logging redirected to: %s\n", QFile::encodeName(path).constData());
}
