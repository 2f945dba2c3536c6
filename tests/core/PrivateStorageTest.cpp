// What the program keeps is the user's alone: the folders it makes 0700, its files 0600, whatever
// the umask; what an earlier release left open is closed when used; folders shared with other
// programs are left as they are.
#include "core/PrivateStorage.h"
#include "support/TestUtil.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {
bool appendLine(const QString &path, const QByteArray &line)
{
    // The test sees only a descriptor here, so it must write and close it itself; a negative one
    // means the file could not be opened.
    const int fd = PrivateStorage::openForAppending(path);
    if (fd < 0)
        return false;
    // One write call has to take the whole line. A short count or -1 differs from the size and is
    // reported as failure, after the descriptor is closed.
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return written;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so comparing with non-empty expected content
    // fails for a missing file too.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Made by hand with the umask's modes, as an earlier release left it.
void makeOpen(const QString &file, int fileMode, int folderMode)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\n");
    f.close();
    // chmod ignores the umask, so the file and its folder get exactly the modes asked for. Only
    // the immediate folder is changed; those above it keep what mkpath gave them.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), mode_t(folderMode)), 0);
}
} // namespace

TEST(PrivateStorage, EverythingItMakesIsTheUsersAloneWhateverTheUmask)
{
    // The masks pull both ways. With 0 nothing is taken away, so a folder asked for as 0777 would
    // stay open to all; 0277 also takes the owner's write bit, turning 0700 into 0500 and 0600
    // into 0400. A mode passed only at creation would therefore miss the expected one.
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(0), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const ScopedUmask umask(mask);
        QTemporaryDir dir;
        ASSERT_TRUE(PrivateStorage::makeFolder(dir.filePath("made/on/the/way")));
        // Each level made on the way is checked, since setting the mode on the last folder alone
        // would leave its parents open.
        for (const char *folder : {"made", "made/on", "made/on/the", "made/on/the/way"})
            EXPECT_EQ(fileMode(dir.filePath(folder)), 0700) << folder;

        QString error;
        // The folder "written" does not exist yet, so the write has to make it, and with the
        // private mode.
        ASSERT_TRUE(PrivateStorage::write(dir.filePath("written/state.json"), "{}", &error)) << error.toStdString();
        EXPECT_EQ(fileMode(dir.filePath("written")), 0700);
        EXPECT_EQ(fileMode(dir.filePath("written/state.json")), 0600);
        EXPECT_EQ(readAll(dir.filePath("written/state.json")), "{}");

        // The first call creates the file and the second finds it there; both lines must remain,
        // so opening may not truncate.
        ASSERT_TRUE(appendLine(dir.filePath("made/day.log"), "one\n"));
        ASSERT_TRUE(appendLine(dir.filePath("made/day.log"), "two\n"));
        EXPECT_EQ(fileMode(dir.filePath("made/day.log")), 0600);
        EXPECT_EQ(readAll(dir.filePath("made/day.log")), "one\ntwo\n");
    }
}

TEST(PrivateStorage, WhatAnEarlierReleaseLeftOpenIsClosedWhenUsed)
{
    const ScopedUmask umask;
    struct Case {
        const char *name;
        std::function<bool(const QString &file)> use;
        QByteArray content; // after the use
    };
    // One case for each way in: replacing the content, appending to it, and tightening the modes
    // without touching the content. Each must close both the file and its folder.
    const Case cases[] = {
        {"written again", [](const QString &f) { return PrivateStorage::write(f, "new\n"); }, "new\n"},
        {"appended to", [](const QString &f) { return appendLine(f, "more\n"); }, "old\nmore\n"},
        {"only read", [](const QString &f) { return PrivateStorage::keepPrivate(f); }, "old\n"},
    };
    for (const Case &c : cases) {
        for (const int open : {0644, 0666}) {
            SCOPED_TRACE(std::string(c.name) + (open == 0666 ? ", writable by all" : ", readable by all"));
            QTemporaryDir dir;
            const QString file = dir.filePath("Quovell/Cache/history.json");
            // The asserts inside makeOpen only return from that helper, so this wrapper is what
            // stops the test when the setup fails.
            ASSERT_NO_FATAL_FAILURE(makeOpen(file, open, open == 0666 ? 0777 : 0755));
            ASSERT_TRUE(c.use(file));
            EXPECT_EQ(fileMode(file), 0600);
            EXPECT_EQ(fileMode(QFileInfo(file).absolutePath()), 0700);
            EXPECT_EQ(readAll(file), c.content);
        }
    }
    // A folder made read-only by its owner stays so; only others lose their access.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("kept")).constData(), 0555), 0);
    EXPECT_TRUE(PrivateStorage::makeFolder(dir.filePath("kept")));
    // 0555 without the bits of group and others is 0500. The owner's own bits are not widened to
    // 0700.
    EXPECT_EQ(fileMode(dir.filePath("kept")), 0500);
}

TEST(PrivateStorage, FoldersSharedWithOtherProgramsAreLeftAsTheyAre)
{
    const ScopedUmask umask;
    // Temporary, home and data folders are there and keep their modes.
    for (const QString &shared : {QDir::tempPath(), QDir::homePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)}) {
        SCOPED_TRACE(shared.toStdString());
        ASSERT_TRUE(QDir().mkpath(shared));
        // These modes depend on the machine, so the test compares with what it found, not with a
        // fixed number.
        const int before = fileMode(shared);
        EXPECT_TRUE(PrivateStorage::isSharedFolder(shared));
        EXPECT_TRUE(PrivateStorage::makeFolder(shared));
        // The process id keeps test processes running side by side from using the same file in a
        // folder they share.
        const QString file = shared + "/quovell-private-storage-" + QString::number(::getpid());
        EXPECT_TRUE(PrivateStorage::write(file, "x"));
        EXPECT_EQ(fileMode(file), 0600);
        EXPECT_TRUE(PrivateStorage::keepPrivate(file));
        QFile::remove(file);
        EXPECT_EQ(fileMode(shared), before);
    }
    // A missing Documents folder, made on the way to the program's own, gets the usual mode.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    // Documents must be missing here; if it were already there, the check for 0755 would only show
    // its old mode.
    ASSERT_TRUE(removeInsideTestHome(documents));
    ASSERT_TRUE(PrivateStorage::makeFolder(documents + "/Quovell/CallRecordings"));
    // One call makes three levels with two different modes: being shared is decided for each
    // folder on the path, not for the path as a whole.
    EXPECT_EQ(fileMode(documents), 0755);
    EXPECT_EQ(fileMode(documents + "/Quovell"), 0700);
    EXPECT_EQ(fileMode(documents + "/Quovell/CallRecordings"), 0700);
    EXPECT_FALSE(PrivateStorage::isSharedFolder(documents + "/Quovell"));
    EXPECT_TRUE(PrivateStorage::isSharedFolder(QFileInfo(documents).absolutePath()));
    removeInsideTestHome(documents);
}
