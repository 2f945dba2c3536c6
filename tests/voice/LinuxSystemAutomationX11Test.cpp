/*
 * Runs LinuxSystemAutomation against a live X11 session with a sound server and desktop settings,
 * and checks the effect from outside: the picture on disk, or what pactl and gsettings report. The
 * await helpers turn the completion-based calls into plain return values by running the event
 * loop. Volume, mute and colour scheme belong to the session and are not put back, so each test
 * sets a state before it checks it.
 */
#include "platform/LinuxSystemAutomation.h"

#include "platform/WindowSystem.h"
#include "support/TestUtil.h"
#include "voice/ActionExecutor.h"
#include "voice/CommandExecutor.h"
#include "voice/ContextTargetProcess.h"
#include "voice/ContextTestPrinters.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Blocks for up to five seconds and returns the trimmed standard output. A program that fails to
// start gives an empty string, which then fails the caller's comparison.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Starts an operation and turns the event loop until its completion has answered.
AutomationResult awaitResult(const std::function<void(SystemAutomation::Completion)> &start)
{
    std::optional<AutomationResult> outcome;
    start([&](const AutomationResult &r) { outcome = r; });
    if (!waitUntil([&] { return outcome.has_value(); }))
        return AutomationResult::failure("no answer");
    return *outcome;
}

// Empty both when the automation reports no volume and when no answer comes in time.
std::optional<int> awaitVolume(SystemAutomation &automation)
{
    bool answered = false;
    std::optional<int> volume;
    automation.outputVolume([&](std::optional<int> v) {
        volume = v;
        answered = true;
    });
    waitUntil([&] { return answered; });
    return volume;
}

// The executor is a temporary that is gone after this statement, so the completion has to arrive
// without it. No answer in time counts as false.
bool awaitCommand(SystemAutomation &automation, const QString &command)
{
    std::optional<bool> outcome;
    CommandExecutor(automation).execute(command, std::nullopt, [&](bool ok) { outcome = ok; });
    waitUntil([&] { return outcome.has_value(); });
    return outcome.value_or(false);
}

TEST(LinuxSystemAutomationX11, ScreenshotActionWritesAPngIntoTheDesktopFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    LinuxSystemAutomation automation;
    ActionExecutor(automation).execute({{"type", "screenshot"}});
    // HOME is put back as soon as execute returns, and the folder is read without waiting, so the
    // picture has to be written by then.
    qputenv("HOME", oldHome);

    const QDir desktop(QDir(home.path()).filePath("Desktop"));
    const QStringList files = desktop.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
    EXPECT_TRUE(QRegularExpression("^screenshot_\\d{8}_\\d{6}\\.png$").match(files.first()).hasMatch())
        << files.first().toStdString();
    const QImage image(desktop.filePath(files.first()), "PNG");
    // The test needs a screen of exactly this size.
    EXPECT_EQ(image.size(), QSize(1280, 1024));
}

TEST(LinuxSystemAutomationX11, VolumeAndMuteReachTheSoundServer)
{
    LinuxSystemAutomation automation;
    ASSERT_TRUE(awaitResult([&](auto done) { automation.setOutputVolume(30, done); }).ok);
    EXPECT_EQ(awaitVolume(automation), 30);
    EXPECT_TRUE(awaitCommand(automation, "ACTION: VOLUME_UP"));
    // One step up adds 10, from 30 to 40.
    EXPECT_EQ(awaitVolume(automation), 40);
    EXPECT_TRUE(awaitResult([&](auto done) { automation.setOutputVolume(150, done); }).ok);
    // A request above the range is capped, so 150 becomes 100.
    EXPECT_EQ(awaitVolume(automation), 100);

    EXPECT_TRUE(awaitCommand(automation, "ACTION: MUTE"));
    EXPECT_EQ(runTool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"}), "Mute: yes");
    // A plain phrase without the ACTION prefix must work as well.
    EXPECT_TRUE(awaitCommand(automation, "please unmute"));
    EXPECT_EQ(runTool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"}), "Mute: no");
}

TEST(LinuxSystemAutomationX11, OnTheMainThreadNothingWaitsAndTheOutcomeComesLater)
{
    LinuxSystemAutomation automation;
    std::optional<AutomationResult> outcome;
    automation.setOutputVolume(60, [&](const AutomationResult &r) { outcome = r; });
    EXPECT_FALSE(outcome) << "answered before the helper program ran";
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok);
    EXPECT_TRUE(runTool("pactl", {"get-sink-volume", "@DEFAULT_SINK@"}).contains("60%"));
}

TEST(LinuxSystemAutomationX11, DarkModeIsWrittenToTheDesktopSettings)
{
    LinuxSystemAutomation automation;
    ASSERT_TRUE(awaitResult([&](auto done) { automation.setDarkMode(true, done); }).ok);
    // gsettings prints a string value with its single quotes, so they are part of the expected
    // text.
    EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'prefer-dark'");
    ASSERT_TRUE(awaitResult([&](auto done) { automation.setDarkMode(false, done); }).ok);
    EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'default'");
}

} // namespace
