#include "CoreTestPrinters.h"
#include "core/LogFileRedirector.h"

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
    touch(dir.filePath("edge.log"), now.addDays(-3).addSecs(60));
    LogFileRedirector::cleanupOldLogs(dir.path(), now);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"2026-03-12.log", "edge.log", "notes.txt"}));
}

TEST(LogFileRedirector, OneFilePerLocalDay)
{
    EXPECT_EQ(LogFileRedirector::dailyFileName(QDateTime(QDate(2026, 3, 14), QTime(23, 59))), "2026-03-14.log");
    EXPECT_EQ(LogFileRedirector::dailyFileName(QDateTime(QDate(2026, 3, 15), QTime(0, 1))), "2026-03-15.log");
}
