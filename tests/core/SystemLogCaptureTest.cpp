/*
 * Tests how printed output becomes log entries: first the line parser and the Qt message formatter
 * by themselves, then the capture at work on standard output and standard error. Capturing takes
 * over those descriptors, so it runs in a second process of this same test program. A parent test
 * sets an environment variable and a filter naming one child test; without the variable the child
 * tests skip themselves. The parent then judges by exit code, standard error or the daily log
 * file. Inside a child, output is first pointed at its target, then the capture is started, and
 * only when it is active is anything printed.
 */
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
    // The rows fix which rule wins where several could apply. "debug: cache error" is an error
    // despite its prefix, and "a: b: c" is split at the first colon only.
    struct Case {
        const char *line;
        // With the same text "Config: loaded", this flag alone moves the level from info to error.
        bool stderrStream;
        LogLevel level;
        // A file name with a line number beats the tag as source: "[Build] at
        // /src/app/Engine.cpp:42" gives "Engine.cpp", the part after the last slash. With no
        // slash, the words before the name stay in the source.
        const char *source;
        // A leading tag or prefix is taken off, but a tag further along stays in the text, and
        // "[Tag]" alone is kept because nothing else would be left.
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

// Qt's messages and the web engine's own lines keep their level: a debug report of the engine's
// start is no error, whatever stream it came on.
TEST(SystemLogCapture, QtAndWebEngineLinesKeepTheirOwnLevel)
{
    // Blank lines are dropped and each remaining line is trimmed and gets its own prefix, because
    // the parser sees one line at a time. Without it, "Surface Type: OpenGL" on standard error
    // would be read like "Config: loaded": an error from a source called "Surface Type".
    const QByteArray report = SystemLogCapture::formatQtMessage(QtDebugMsg, "qt.webenginecontext",
        QStringLiteral("\n\nGL Type: desktop\nSurface Type: OpenGL\n\nInit Parameters:\n  *  application-name Quovell \n"
                       "  *  in-process-gpu \n  *  disable-features ErrorReporting"));
    EXPECT_EQ(report,
        "[Qt debug qt.webenginecontext] GL Type: desktop\n[Qt debug qt.webenginecontext] Surface Type: OpenGL\n"
        "[Qt debug qt.webenginecontext] Init Parameters:\n[Qt debug qt.webenginecontext] *  application-name Quovell\n"
        "[Qt debug qt.webenginecontext] *  in-process-gpu\n[Qt debug qt.webenginecontext] *  disable-features ErrorReporting\n");
    for (const QByteArray &line : report.split('\n')) {
        // The report ends in a newline, so the split yields an empty last piece.
        if (line.isEmpty())
            continue;
        // Parsed as standard error on purpose: neither the stream nor the word "ErrorReporting" in
        // the last line may outweigh the level in the prefix.
        const auto p = SystemLogCapture::parseLine(QString::fromUtf8(line), true);
        EXPECT_EQ(p.level, LogLevel::debug) << line.constData();
        EXPECT_EQ(p.source, QStringLiteral("qt.webenginecontext")) << line.constData();
    }

    struct Case {
        QtMsgType type;
        // Null and "default", the category Qt gives to messages without one, both come out as the
        // source "Qt".
        const char *category;
        LogLevel level;
        const char *source;
    };
    for (const Case &c : {Case{QtInfoMsg, "qt.webengine", LogLevel::info, "qt.webengine"},
             Case{QtWarningMsg, "default", LogLevel::warning, "Qt"}, Case{QtWarningMsg, nullptr, LogLevel::warning, "Qt"},
             Case{QtCriticalMsg, "qt.qpa.xcb", LogLevel::error, "qt.qpa.xcb"}}) {
        // The text holds a colon and the words "failed" and "error", which in an unprefixed line
        // would split it and raise its level. Here it must come back whole, even at info level.
        const QByteArray line = SystemLogCapture::formatQtMessage(c.type, c.category, QStringLiteral("it failed: no error"));
        // Trimming removes the newline the formatter adds, since the parser is given lines without
        // their ending.
        const auto p = SystemLogCapture::parseLine(QString::fromUtf8(line.trimmed()), true);
        EXPECT_EQ(p.level, c.level) << line.constData();
        EXPECT_EQ(p.source, QString::fromUtf8(c.source)) << line.constData();
        EXPECT_EQ(p.message, QStringLiteral("it failed: no error")) << line.constData();
    }

    // Chromium's lines from the engine and its helpers, at Chromium's level.
    struct Line {
        const char *line;
        LogLevel level;
        const char *source;
        const char *message;
    };
    // The bracketed header ends in the level and the file with its line number, and these alone
    // decide level and source. So "failed to join" stays info and "error budget" stays debug,
    // VERBOSE1 counting as debug.
    for (const Line &c : {Line{"[1234:1250:1216/235500.123456:ERROR:gpu_init.cc(523)] Passthrough is not supported",
                               LogLevel::error, "Web engine gpu_init.cc(523)", "Passthrough is not supported"},
             Line{"[77:77:1216/235500.1:WARNING:sandbox_linux.cc(393)] InitializeSandbox() called with multiple threads",
                 LogLevel::warning, "Web engine sandbox_linux.cc(393)", "InitializeSandbox() called with multiple threads"},
             Line{"[77:90:1216/235500.1:INFO:CONSOLE(1)] \"failed to join\"", LogLevel::info, "Web engine CONSOLE(1)",
                 "\"failed to join\""},
             Line{"[77:90:1216/235500.1:VERBOSE1:x.cc(2)] error budget", LogLevel::debug, "Web engine x.cc(2)", "error budget"}}) {
        const auto p = SystemLogCapture::parseLine(QString::fromUtf8(c.line), true);
        EXPECT_EQ(p.level, c.level) << c.line;
        EXPECT_EQ(p.source, QString::fromUtf8(c.source)) << c.line;
        EXPECT_EQ(p.message, QString::fromUtf8(c.message)) << c.line;
    }
}

// GLib's messages (GObject's, the accessibility library's "dbind", GIO's, GTK's) keep the whole line
// as they stand, under their domain, at their own level: never split at the process's colon.
TEST(SystemLogCapture, GLibLinesAreKeptWholeUnderTheirDomain)
{
    struct Case {
        const char *line;
        LogLevel level;
        // The domain is what stands before the last hyphen ahead of the level: "GLib-GIO-Message"
        // gives "GLib-GIO" and "atk-bridge-WARNING" gives "atk-bridge". A line without a domain
        // goes under "GLib".
        const char *source;
    };
    // CRITICAL and ERROR both become error, and Message becomes info.
    const Case cases[] = {
        {"(process:123): GLib-GObject-CRITICAL **: 12:00:00.000: g_object_unref: assertion 'G_IS_OBJECT (object)' failed",
            LogLevel::error, "GLib-GObject"},
        {"(quovell:4567): dbind-WARNING **: 09:15:02.118: Couldn't get application list: Timeout was reached",
            LogLevel::warning, "dbind"},
        {"(process:9): Gtk-CRITICAL **: 23:59:59.999: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed",
            LogLevel::error, "Gtk"},
        {"** (quovell:77): WARNING **: 10:00:00.001: no domain: it says so", LogLevel::warning, "GLib"},
        {"** (process:77): CRITICAL **: 10:00:00.001: no domain either", LogLevel::error, "GLib"},
        {"(process:5): GLib-ERROR **: 10:00:00.001: out of memory", LogLevel::error, "GLib"},
        {"GLib-GIO-Message: 12:00:00.000: Using the 'memory' GSettings backend.", LogLevel::info, "GLib-GIO"},
        {"(process:5): GLib-GIO-DEBUG: 12:00:00.000: _g_io_module_get_default: Found default implementation",
            LogLevel::debug, "GLib-GIO"},
        {"(quovell:31): atk-bridge-WARNING **: 12:00:00.000: AT-SPI: Could not obtain desktop path or name",
            LogLevel::warning, "atk-bridge"},
        // An older GLib without the time.
        {"(process:123): GLib-GObject-WARNING **: invalid cast from 'GtkWindow' to 'AtspiAccessible'",
            LogLevel::warning, "GLib-GObject"},
    };
    for (const Case &c : cases) {
        // The level is written in the line, so the stream must make no difference: the Message row
        // stays info on standard error too.
        for (const bool stderrStream : {true, false}) {
            const auto p = SystemLogCapture::parseLine(QString::fromUtf8(c.line), stderrStream);
            EXPECT_EQ(p.level, c.level) << c.line;
            EXPECT_EQ(p.source, QString::fromUtf8(c.source)) << c.line;
            EXPECT_EQ(p.message, QString::fromUtf8(c.line)) << c.line;
        }
    }
    // Lines of other programs that only look alike are read as before.
    struct Other {
        const char *line;
        const char *source;
        const char *message;
    };
    // None of these has a domain joined to the level or the asterisks, so the ordinary split at
    // the first colon applies, even to "(note): WARNING: low disk" with its parentheses.
    for (const Other &o : {Other{"WARNING: the image was built for another platform", "WARNING",
                               "the image was built for another platform"},
             Other{"Message: saved", "Message", "saved"}, Other{"(note): WARNING: low disk", "(note)", "WARNING: low disk"}}) {
        const auto p = SystemLogCapture::parseLine(QString::fromUtf8(o.line), false);
        EXPECT_EQ(p.source, QString::fromUtf8(o.source)) << o.line;
        EXPECT_EQ(p.message, QString::fromUtf8(o.message)) << o.line;
    }
}

namespace {
// Any value that is not empty turns the child tests on. In an ordinary run they have to skip, or
// they would take over the output of the whole test program.
const char *childVariable = "QUOVELL_LOG_CAPTURE_CHILD";

// Compares source and message exactly but not the level; a caller that cares about the level has
// to look at the entry itself.
bool hasEntry(const QString &source, const QString &message)
{
    // The entries are fetched anew on each call, so this can be polled through waitUntil while the
    // capture is still delivering.
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == source && e.message == message)
            return true;
    return false;
}

// Writes straight to the descriptor, past the buffers of stdio, so the bytes leave in exactly the
// pieces and the order the test chooses. A failed assertion here ends only this helper, not the
// test that called it.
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
    // The second call must change nothing: the parent test expects the "Logging redirected to"
    // line exactly once in the file.
    LogFileRedirector::start();
    // Comes after the redirection, so that what the capture passes on ends up in the daily file
    // the parent reads.
    SystemLogCapture::shared().start();
    // Anything printed before the capture is active could miss the log.
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));

    writeRaw(STDOUT_FILENO, "[Audio] \xE2\x9A\xA0\xEF\xB8\x8F Device busy\n");
    writeRaw(STDERR_FILENO, "Config: loaded\n");
    // Ends in the middle of a character: C3 is the first of the two UTF-8 bytes of "é", and A9
    // follows in a later write.
    writeRaw(STDOUT_FILENO, "caf\xC3");
    writeRaw(STDERR_FILENO, "marker\n");
    // Waiting for a line from the other stream gives the capture time to read the half line by
    // itself. The marker must come out as its own entry, not glued to "caf", so the two streams
    // are to be assembled separately.
    ASSERT_TRUE(waitUntil([] { return hasEntry("System", "marker"); }));
    writeRaw(STDOUT_FILENO, "\xA9 au lait\n");
    writeRaw(STDOUT_FILENO, "   indented   \n\n\n");
    writeRaw(STDOUT_FILENO, "tail without newline");
    ASSERT_TRUE(waitUntil([] { return hasEntry("System", "indented"); }));
    // The last print has no newline and is not yet a finished line. Stopping must still deliver
    // it, as the checks right below expect its entry.
    SystemLogCapture::shared().stop();

    EXPECT_TRUE(hasEntry("Audio", QString::fromUtf8("⚠️ Device busy")));
    EXPECT_TRUE(hasEntry("Config", "loaded"));
    EXPECT_TRUE(hasEntry("System", QString::fromUtf8("café au lait")));
    EXPECT_TRUE(hasEntry("System", "tail without newline"));
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == "Config") {
            // This line was printed on standard error, which is what makes it an error; hasEntry
            // above did not look at that.
            EXPECT_EQ(e.level, LogLevel::error);
        }
}

// A target that takes nothing (a disk that hangs) must not hold up the process's prints.
TEST(SystemLogCaptureChild, StalledTargetNeverBlocksThePrinter)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    // The read end stays open but is never read, so once the pipe is full a plain write to it
    // would block instead of failing.
    int stalled[2];
    ASSERT_EQ(::pipe(stalled), 0);
    ::dup2(stalled[1], STDOUT_FILENO);
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));
    // 201 bytes with the newline, so 5000 of them make 1,005,000 bytes.
    const QByteArray line = QByteArray(200, 'x') + '\n';
    QElapsedTimer timer;
    timer.start();
    // A megabyte: many times what the pipes hold.
    for (int i = 0; i < 5000; ++i)
        writeRaw(STDOUT_FILENO, line);
    // Leaves without stopping the capture or running destructors, which might wait for the stalled
    // target. Exit code 3 means the prints went through but too slowly; if one blocks for good,
    // the parent's time limit ends the process.
    std::_Exit(timer.elapsed() < 10000 ? 0 : 3);
}

// Covers a target that can be opened but not written: the text has to reach standard error
// instead, and the failure has to be logged.
TEST(SystemLogCaptureChild, UnwritableFileFallsBackToStandardError)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "runs in a child process";
    // On Linux /dev/full opens normally and then fails each write as if the disk were full, so the
    // redirection itself succeeds.
    ASSERT_TRUE(LogFileRedirector::redirect("/dev/full"));
    SystemLogCapture::shared().start();
    ASSERT_TRUE(waitUntil([] { return SystemLogCapture::shared().isActive(); }));
    writeRaw(STDOUT_FILENO, "through the fallback\n");
    // The entry is written by the capture about itself, under its own name, some time after the
    // print, hence the polling.
    const bool logged = waitUntil([] {
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == "SystemLogCapture" && e.level == LogLevel::error && e.message.contains("Failed to write log file"))
                return true;
        return false;
    });
    // The capture is stopped by hand because _Exit does no clean-up. Exit code 4 tells the parent
    // that the entry never came.
    SystemLogCapture::shared().stop();
    std::_Exit(logged ? 0 : 4);
}

TEST(SystemLogCapture, PrintsGoOnWhenTheTargetStallsOrFails)
{
    struct Case {
        const char *test;
        // Null where the exit code alone decides.
        const char *expectedOnStandardError;
    };
    const Case cases[] = {
        {"StalledTargetNeverBlocksThePrinter", nullptr},
        {"UnwritableFileFallsBackToStandardError", "through the fallback"},
    };
    for (const Case &c : cases) {
        QProcess child;
        QProcessEnvironment env = childTestEnvironment();
        env.insert(childVariable, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
            {QString("--gtest_filter=SystemLogCaptureChild.%1").arg(c.test)});
        // Longer than the ten seconds the stalled child allows itself, so a slow child can still
        // report its own exit code and only a hanging one is killed.
        const bool finished = child.waitForFinished(30000);
        if (!finished) {
            child.kill();
            // Lets the killed process end before its exit code is read and the QProcess is
            // destroyed.
            child.waitForFinished();
        }
        EXPECT_TRUE(finished) << c.test;
        EXPECT_EQ(child.exitCode(), 0) << c.test;
        if (c.expectedOnStandardError) {
            // The child printed this on its standard output, so finding it here shows that it took
            // the fallback.
            EXPECT_TRUE(child.readAllStandardError().contains(c.expectedOnStandardError)) << c.test;
        }
    }
}

TEST(SystemLogCapture, ChildProcessLinesReachTheLogAndTheDailyFileWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    QProcessEnvironment env = childTestEnvironment();
    env.insert(childVariable, "1");
    // A home of its own keeps the child's log apart from other runs, so the file count and the
    // line count below hold.
    env.insert("HOME", home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=SystemLogCaptureChild.PrintsThroughRedirectionAndCapture"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // In its test mode QStandardPaths puts the data folder under .qttest/share in the home folder.
    const QString logs = home.path() + "/.qttest/share/Quovell/Logs";
    const QStringList files = QDir(logs).entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << logs.toStdString();
    QFile file(logs + "/" + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Checked only after the file is read, so that a failing child's log can be shown with the
    // failure.
    EXPECT_EQ(child.exitCode(), 0) << text.toStdString();

    const QStringList lines = text.split('\n');
    EXPECT_EQ(text.count(QString::fromUtf8("🗂️ Logging redirected to: ")), 1);
    // The file keeps the lines as printed, tag included, while the log entry for the first one has
    // "[Audio]" moved into its source.
    for (const char *expected : {"[Audio] ⚠️ Device busy", "Config: loaded", "café au lait", "indented",
             "tail without newline"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
    // Both were printed on standard output, where order must be kept; no order is asked for
    // between the two streams.
    EXPECT_LT(lines.indexOf("indented"), lines.indexOf("tail without newline"));
    // The piece after the last newline is left out, as it is not a finished line. The others must
    // have lost their outer blanks, as "   indented   " has.
    for (const QString &l : lines.mid(0, lines.size() - 1))
        EXPECT_EQ(l, l.trimmed());
}
