/*
 * Drives LinuxSystemAutomation while pactl and gsettings are scripts that exit with an error, and
 * checks that every started operation answers with a failure. The answers come through
 * completions, so each step starts an operation, lets waitUntil turn until the completion has
 * stored its result, and then looks at it. The same failures are then followed through
 * CommandExecutor and ActionExecutor.
 */
#include "platform/LinuxSystemAutomation.h"

#include "support/TestUtil.h"
#include "voice/ActionExecutor.h"
#include "voice/CommandExecutor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts helper programs that fail (exit 1 with a message) first on PATH for the life of a test.
class FailingHelpers {
public:
    explicit FailingHelpers(const QStringList &programs)
        : m_oldPath(qgetenv("PATH"))
    {
        for (const QString &program : programs) {
            QFile script(QDir(m_dir.path()).filePath(program));
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\necho 'Connection failure: Connection refused' >&2\nexit 1\n");
            // Closing flushes the script to disk, and Linux refuses to execute a file that is
            // still open for writing.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The old PATH stays behind the new folder, so the scripts can still find the usual
        // programs.
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_oldPath);
    }
    ~FailingHelpers() { qputenv("PATH", m_oldPath); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace

TEST(LinuxSystemAutomation, AFailingHelperProgramIsReportedAsAFailure)
{
    // Must come before the automation calls, because the programs are looked up on PATH when they
    // are started.
    FailingHelpers helpers({"pactl", "gsettings"});
    LinuxSystemAutomation automation;

    struct Case {
        const char *name;
        std::function<void(SystemAutomation::Completion)> start;
        QString program;
    };
    const Case cases[] = {
        {"volume", [&](auto done) { automation.setOutputVolume(40, done); }, "pactl"},
        {"mute", [&](auto done) { automation.setOutputMuted(true, done); }, "pactl"},
        {"dark mode", [&](auto done) { automation.setDarkMode(true, done); }, "gsettings"},
    };
    for (const Case &c : cases) {
        std::optional<AutomationResult> outcome;
        c.start([&](const AutomationResult &r) { outcome = r; });
        EXPECT_FALSE(outcome) << c.name << ": answered before the program ran";
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000)) << c.name;
        EXPECT_FALSE(outcome->ok) << c.name;
        // The number is the script's exit code, so for pactl the error starts with "pactl failed
        // (1)"; the script's stderr text must be in it too.
        EXPECT_TRUE(outcome->error.startsWith(c.program + " failed (1)")) << c.name << ": " << qPrintable(outcome->error);
        EXPECT_TRUE(outcome->error.contains("Connection refused")) << c.name;
    }

    bool volumeAnswered = false;
    // Starts with a value so that the final check passes only if the completion really handed over
    // an empty one.
    std::optional<int> volume = 1;
    automation.outputVolume([&](std::optional<int> v) {
        volume = v;
        volumeAnswered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return volumeAnswered; }, 10000));
    EXPECT_FALSE(volume);

    // The callers hand the failure on.
    for (const char *command : {"ACTION: MUTE", "ACTION: VOLUME_UP", "ACTION: DARK_MODE_OFF", "please unmute"}) {
        std::optional<bool> ok;
        CommandExecutor(automation).execute(command, std::nullopt, [&](bool r) { ok = r; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000)) << command;
        EXPECT_FALSE(*ok) << command;
    }
    for (const char *type : {"mute", "volume_down", "dark_mode_on"}) {
        std::optional<AutomationResult> outcome;
        ActionExecutor(automation).execute({{"type", type}}, [&](const AutomationResult &r) { outcome = r; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000)) << type;
        EXPECT_FALSE(outcome->ok) << type;
    }
}
