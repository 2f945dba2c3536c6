// A developer runs a test executable by hand from a shell whose HOME is their own: nothing in that
// home may change, whatever the tests make, scan or remove.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
