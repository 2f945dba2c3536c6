// A developer runs a test executable by hand from a shell whose HOME is their own: nothing in that
// home may change, whatever the tests make, scan or remove.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/TestUtil.h"

namespace {
// Every entry under the folder with its size and time of change.
QStringList listing(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3 %4")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch())
                       .arg(int(info.permissions()));
    }
    entries.sort();
    return entries;
}
} // namespace

TEST(TestHome, TheTestsRunByHandLeaveTheUsersHomeAsItWas)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = scratch.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/Documents/Taxes"));
    ASSERT_TRUE(QDir().mkpath(home + "/.config/quovell"));
    ASSERT_TRUE(QDir().mkpath(home + "/.local/share/Quovell"));
    QFile taxes(home + "/Documents/Taxes/2026.txt");
    ASSERT_TRUE(taxes.open(QIODevice::WriteOnly));
    taxes.write("keep me");
    taxes.close();
    const QStringList before = listing(home);

    // A developer's shell: their home, their XDG folders, no mark of a test's own home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUOVELL_TEST_HOME");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-TestHome.*"});
    const bool finished = run.waitForFinished(600000);
    if (!finished) {
        run.kill();
        run.waitForFinished();
    }
    const QByteArray output = run.readAll();
    ASSERT_TRUE(finished);
    EXPECT_EQ(run.exitCode(), 0) << output.right(4000).toStdString();

    EXPECT_EQ(listing(home), before);
    ASSERT_TRUE(taxes.open(QIODevice::ReadOnly));
    EXPECT_EQ(taxes.readAll(), "keep me");
}

// The one way a test removes what the program keeps: inside this process's own home only. A path
// outside it, or leading out of it through a link, is left as it is and the test is told.
TEST(TestHome, ARemovalOutsideTheTestsOwnHomeIsRefused)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QDir().mkpath(outside.filePath("kept/inner")));
    const QString home = qEnvironmentVariable("QUOVELL_TEST_HOME");
    ASSERT_FALSE(home.isEmpty());
    QTemporaryDir inHome(home + "/link-XXXXXX");
    ASSERT_TRUE(inHome.isValid());
    const QString link = inHome.filePath("link-out");
    ASSERT_TRUE(QFile::link(outside.path(), link));

    for (const QString &path : {outside.filePath("kept"), link + "/kept", home, home + "/../" + QFileInfo(home).fileName()}) {
        SCOPED_TRACE(path.toStdString());
        bool removed = true;
        EXPECT_NONFATAL_FAILURE(removed = removeInsideTestHome(path), "not inside this test's own home");
        EXPECT_FALSE(removed);
    }
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept/inner")));
    EXPECT_TRUE(QFileInfo(home).isDir());

    // Inside it: removed, and a link is removed as a link, not followed.
    ASSERT_TRUE(QDir().mkpath(home + "/Documents/Quovell/inner"));
    EXPECT_TRUE(removeInsideTestHome(home + "/Documents/Quovell"));
    EXPECT_FALSE(QFileInfo::exists(home + "/Documents/Quovell"));
    EXPECT_TRUE(removeInsideTestHome(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept/inner")));
    EXPECT_TRUE(removeInsideTestHome(home + "/never-made"));
}
