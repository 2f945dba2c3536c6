/*
 * Checks that notes and history replies are cached as files in a folder created on demand, and
 * that a failure to create it harms nothing. The cache functions are static and choose their own
 * path, so the tests build the same path from the standard data location. The fixture clears that
 * folder before and after each test.
 */
#include "CoreTestPrinters.h"
#include "support/TestUtil.h"
#include "core/LocalCache.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// The test-mode data folder is shared by the whole run: start each test without a cache folder.
class LocalCacheTest : public ::testing::Test {
protected:
    void SetUp() override { removeCacheFolder(); }
    void TearDown() override { removeCacheFolder(); }
    static QString quovellFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell";
    }
    static void removeCacheFolder()
    {
        removeInsideTestHome(quovellFolder() + "/Cache");
    }
    // Returns a marker for a file that cannot be opened, so that a missing file and an empty one
    // can be told apart.
    static QByteArray read(const QString &name)
    {
        QFile f(quovellFolder() + "/Cache/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};
} // namespace

TEST_F(LocalCacheTest, WritesNotesAsOneCompactArrayCreatingTheFolder)
{
    LocalCache::saveNotes({});
    EXPECT_EQ(read("notes.json"), "[]");
    // The second save replaces the first instead of adding to it. Keys appear in alphabetical
    // order because QJsonObject sorts them, whatever order they were given in.
    LocalCache::saveNotes({QJsonObject{{"id", "n1"}, {"content", "Buy milk"}, {"createdAt", "2026-01-05T09:00:00Z"}}});
    EXPECT_EQ(read("notes.json"), R"([{"content":"Buy milk","createdAt":"2026-01-05T09:00:00Z","id":"n1"}])");
}

TEST_F(LocalCacheTest, HistoryBytesAreKeptExactly)
{
    // The odd spacing and the line break would be lost if the reply were parsed and written again.
    const QByteArray reply("{\"history\": [ 1,2 ]}\n\xff", 21);
    LocalCache::saveHistoryResponseData(reply);
    EXPECT_EQ(read("history.json"), reply);
    LocalCache::saveHistoryResponseData({});
    // Saving empty data leaves an empty file, not the old content and not a missing file.
    EXPECT_EQ(read("history.json"), "");
}

TEST_F(LocalCacheTest, UncreatableFolderLeavesEverythingAsItWas)
{
    // The parent must exist, or the blocking file below could not be created.
    QDir().mkpath(quovellFolder());
    // A plain file takes the folder's name, so creating the folder must fail.
    QFile blocker(quovellFolder() + "/Cache");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    QString error;
    EXPECT_TRUE(LocalCache::baseDir(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Saving with no usable folder has to return quietly and leave the blocking file's content
    // alone.
    LocalCache::saveNotes({});
    QFile check(quovellFolder() + "/Cache");
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "not a folder");
}
