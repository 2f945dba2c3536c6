/*
 * Pins down what the log folder looks like after a cleanup: which files are gone, which
 * permissions the rest carry, and how a day's file is named. The tests fill a temporary folder
 * through touch(), which backdates files, then run cleanupOldLogs with a fixed `now`, so the real
 * date plays no part.
 */
#include "CoreTestPrinters.h"
#include "core/LogFileRedirector.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void touch(const QString &path, const QDateTime &modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Flushed before the time is set: a write reaching the disk afterwards would move the
    // modification time back to the present.
    f.flush();
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}
} // namespace

TEST(LogFileRedirector, CleanupDeletesOnlyLogFilesOlderThanThreeDays)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0));
    touch(dir.filePath("2026-03-10.log"), now.addDays(-4));
    touch(dir.filePath("2026-03-12.log"), now.addDays(-2));
    touch(dir.filePath("notes.txt"), now.addDays(-10));
    // One minute short of three days, so it stays. The ten-day-old notes.txt stays for its suffix.
    touch(dir.filePath("edge.log"), now.addDays(-3).addSecs(60));
    LogFileRedirector::cleanupOldLogs(dir.path(), now);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"2026-03-12.log", "edge.log", "notes.txt"}));
}

// The days an earlier release wrote with the umask's mode, in a folder open to others, are the
// user's alone once a start has looked through them.
TEST(LogFileRedirector, TheDaysKeptAreMadeTheUsersAlone)
{
    // Must precede mkpath and touch, because the 0755 and 0644 asserted below depend on the umask
    // at creation.
    const ScopedUmask umask;
    QTemporaryDir dir;
    const QString logs = dir.filePath("Quovell/Logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0));
    touch(logs + "/2026-03-13.log", now.addDays(-1));
    touch(logs + "/2026-03-12.log", now.addDays(-2));
    for (const QString &path : {logs, dir.filePath("Quovell")})
        ASSERT_EQ(fileMode(path), 0755);
    ASSERT_EQ(fileMode(logs + "/2026-03-13.log"), 0644);
    LogFileRedirector::cleanupOldLogs(logs, now);
    for (const char *day : {"2026-03-13.log", "2026-03-12.log"})
        EXPECT_EQ(fileMode(logs + "/" + day), 0600) << day;
    // The parent folder is tightened too, although the call named just the log folder.
    for (const QString &path : {logs, dir.filePath("Quovell")})
        EXPECT_EQ(fileMode(path), 0700) << path.toStdString();
}

TEST(LogFileRedirector, OneFilePerLocalDay)
{
    EXPECT_EQ(LogFileRedirector::dailyFileName(QDateTime(QDate(2026, 3, 14), QTime(23, 59))), "2026-03-14.log");
    EXPECT_EQ(LogFileRedirector::dailyFileName(QDateTime(QDate(2026, 3, 15), QTime(0, 1))), "2026-03-15.log");
}
