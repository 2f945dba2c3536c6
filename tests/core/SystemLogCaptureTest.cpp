#include "CoreTestPrinters.h"
#include "core/LogFileRedirector.h"
#include "core/Logger.h"
#include "core/SystemLogCapture.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

TEST(SystemLogCapture, ParsesLevelAndSourceFromTheLine)
{
    struct Case {
        const char *line;
        bool stderrStream;
        LogLevel level;
        const char *source;
        const char *message;
    };
    const Case cases[] = {
        {"[Audio] ⚠️ Device busy", false, LogLevel::warning, "Audio", "⚠️ Device busy"},
        {"Config: loaded", false, LogLevel::info, "Config", "loaded"},
        {"Config: loaded", true, LogLevel::error, "Config", "loaded"},
        {"a: b: c", false, LogLevel::info, "a", "b: c"},
        {"Retrying after failed attempt", false, LogLevel::error, "System", "Retrying after failed attempt"},
        {"debug: cache error", false, LogLevel::error, "debug", "cache error"},
        {"🔍 probing", false, LogLevel::debug, "System", "🔍 probing"},
        {"[Build] at /src/app/Engine.cpp:42", false, LogLevel::info, "Engine.cpp", "at /src/app/Engine.cpp:42"},
        {"[Build] crash in Engine.cpp:42", false, LogLevel::info, "crash in Engine.cpp", "crash in Engine.cpp:42"},
        {"[Tag]", false, LogLevel::info, "Tag", "[Tag]"},
        {"Saved [notes]", false, LogLevel::info, "notes", "Saved [notes]"},
        {"✅ Ready", false, LogLevel::info, "System", "✅ Ready"},
        {"Exception thrown", false, LogLevel::error, "System", "Exception thrown"},
    };
    for (const Case &c : cases) {
        const auto p = SystemLogCapture::parseLine(QString::fromUtf8(c.line), c.stderrStream);
        EXPECT_EQ(p.level, c.level) << c.line;
        EXPECT_EQ(p.source, QString::fromUtf8(c.source)) << c.line;
        EXPECT_EQ(p.message, QString::fromUtf8(c.message)) << c.line;
    }
}

namespace {
const char *childVariable = "QUOVELL_LOG_CAPTURE_CHILD";

bool hasEntry(const QString &source, const QString &message)
{
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == source && e.message == message)
            return true;
    return false;
}

void writeRaw(int fd, const QByteArray &bytes)
{
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
}
} // namespace

// Runs only inside the child process started by the test below: it owns descriptors 1 and 2.
TEST(SystemLogCaptureChild, PrintsThroughRedirectionAndCapture)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    LogFileRedirector::start();
    LogFileRedirector::start();
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));

    writeRaw(STDOUT_FILENO, "[Audio] \xE2\x9A\xA0\xEF\xB8\x8F Device busy\n");
    writeRaw(STDERR_FILENO, "Config: loaded\n");
    writeRaw(STDOUT_FILENO, "caf\xC3");
    writeRaw(STDERR_FILENO, "marker\n");
    ASSERT_TRUE(waitUntil([] { return hasEntry("System", "marker"); }));
    writeRaw(STDOUT_FILENO, "\xA9 au lait\n");
    writeRaw(STDOUT_FILENO, "   indented   \n\n\n");
    writeRaw(STDOUT_FILENO, "tail without newline");
    ASSERT_TRUE(waitUntil([] { return hasEntry("System", "indented"); }));
    SystemLogCapture::shared().stop();

    EXPECT_TRUE(hasEntry("Audio", QString::fromUtf8("⚠️ Device busy")));
    EXPECT_TRUE(hasEntry("Config", "loaded"));
    EXPECT_TRUE(hasEntry("System", QString::fromUtf8("café au lait")));
    EXPECT_TRUE(hasEntry("System", "tail without newline"));
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == "Config") {
            EXPECT_EQ(e.level, LogLevel::error);
        }
}

// A target that takes nothing (a disk that hangs) must not hold up the process's prints.
TEST(SystemLogCaptureChild, StalledTargetNeverBlocksThePrinter)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    int stalled[2];
    ASSERT_EQ(::pipe(stalled), 0);
    ::dup2(stalled[1], STDOUT_FILENO);
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));
    const QByteArray line = QByteArray(200, 'x') + '\n';
    QElapsedTimer timer;
    timer.start();
    // A megabyte: many times what the pipes hold.
    for (int i = 0; i < 5000; ++i)
        writeRaw(STDOUT_FILENO, line);
    std::_Exit(timer.elapsed() < 10000 ? 0 : 3);
}

TEST(SystemLogCaptureChild, UnwritableFileFallsBackToStandardError)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    ASSERT_TRUE(LogFileRedirector::redirect("/dev/full"));
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));
    writeRaw(STDOUT_FILENO, "through the fallback\n");
    const bool logged = waitUntil([] {
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == "SystemLogCapture" && e.level == LogLevel::error && e.message.contains("Failed to write log file"))
                return true;
        return false;
    });
    SystemLogCapture::shared().stop();
    std::_Exit(logged ? 0 : 4);
}

TEST(SystemLogCapture, PrintsGoOnWhenTheTargetStallsOrFails)
{
    struct Case {
        const char *test;
        const char *expectedOnStandardError;
    };
    const Case cases[] = {
        {"StalledTargetNeverBlocksThePrinter", nullptr},
        {"UnwritableFileFallsBackToStandardError", "through the fallback"},
    };
    for (const Case &c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVariable, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
            {QString("--gtest_filter=SystemLogCaptureChild.%1").arg(c.test)});
        const bool finished = child.waitForFinished(30000);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        EXPECT_TRUE(finished) << c.test;
        EXPECT_EQ(child.exitCode(), 0) << c.test;
        if (c.expectedOnStandardError) {
            EXPECT_TRUE(child.readAllStandardError().contains(c.expectedOnStandardError)) << c.test;
        }
    }
}

TEST(SystemLogCapture, ChildProcessLinesReachTheLogAndTheDailyFileWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, "1");
    env.insert("HOME", home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=SystemLogCaptureChild.PrintsThroughRedirectionAndCapture"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString logs = home.path() + "/.qttest/share/Quovell/Logs";
    const QStringList files = QDir(logs).entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << logs.toStdString();
    QFile file(logs + "/" + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(child.exitCode(), 0) << text.toStdString();

    const QStringList lines = text.split('\n');
    EXPECT_EQ(text.count(QString::fromUtf8("🗂️ Logging redirected to: ")), 1);
    for (const char *expected : {"[Audio] ⚠️ Device busy", "Config: loaded", "café au lait", "indented",
             "tail without newline"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_LT(lines.indexOf("indented"), lines.indexOf("tail without newline"));
    for (const QString &l : lines.mid(0, lines.size() - 1))
        EXPECT_EQ(l, l.trimmed());
}
