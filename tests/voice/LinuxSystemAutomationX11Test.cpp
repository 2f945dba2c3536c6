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

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs fn on a thread of its own, as the callers that may wait for a helper program do.
void offMainThread(const std::function<void()> &fn)
{
    std::thread t(fn);
    t.join();
}

TEST(LinuxSystemAutomationX11, ScreenshotActionWritesAPngIntoTheDesktopFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    ActionExecutor().execute({{"type", "screenshot"}});
    qputenv("HOME", oldHome);

    const QDir desktop(QDir(home.path()).filePath("Desktop"));
    const QStringList files = desktop.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
    EXPECT_TRUE(QRegularExpression("^screenshot_\\d{8}_\\d{6}\\.png$").match(files.first()).hasMatch())
        << files.first().toStdString();
    const QImage image(desktop.filePath(files.first()), "PNG");
    EXPECT_EQ(image.size(), QSize(1280, 1024));
}

TEST(LinuxSystemAutomationX11, VolumeAndMuteReachTheSoundServer)
{
    LinuxSystemAutomation automation;
    offMainThread([&] {
        ASSERT_TRUE(automation.setOutputVolume(30).ok);
        EXPECT_EQ(automation.outputVolume(), 30);
        EXPECT_TRUE(CommandExecutor::execute("ACTION: VOLUME_UP"));
        EXPECT_EQ(automation.outputVolume(), 40);
        EXPECT_TRUE(automation.setOutputVolume(150).ok);
        EXPECT_EQ(automation.outputVolume(), 100);

        EXPECT_TRUE(CommandExecutor::execute("ACTION: MUTE"));
        EXPECT_EQ(runTool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"}), "Mute: yes");
        EXPECT_TRUE(CommandExecutor::execute("please unmute"));
        EXPECT_EQ(runTool("pactl", {"get-sink-mute", "@DEFAULT_SINK@"}), "Mute: no");
    });
}

TEST(LinuxSystemAutomationX11, OnTheMainThreadChangesAreHandedOnAndTheVolumeIsTheLastKnown)
{
    LinuxSystemAutomation automation;
    offMainThread([&] { ASSERT_TRUE(automation.setOutputVolume(20).ok); });
    EXPECT_TRUE(automation.setOutputVolume(60).ok);
    // The last value set answers at once; the sound server gets it from the automation's queue.
    EXPECT_EQ(automation.outputVolume(), 60);
    EXPECT_TRUE(waitUntil([&] { return runTool("pactl", {"get-sink-volume", "@DEFAULT_SINK@"}).contains("60%"); }));
    EXPECT_TRUE(automation.setDarkMode(true).ok);
    EXPECT_TRUE(waitUntil([&] {
        return runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}) == "'prefer-dark'";
    }));
    EXPECT_TRUE(automation.setDarkMode(false).ok);
    EXPECT_TRUE(waitUntil([&] {
        return runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}) == "'default'";
    }));
}

TEST(LinuxSystemAutomationX11, DarkModeIsWrittenToTheDesktopSettings)
{
    LinuxSystemAutomation automation;
    offMainThread([&] {
        ASSERT_TRUE(automation.setDarkMode(true).ok);
        EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'prefer-dark'");
        ASSERT_TRUE(automation.setDarkMode(false).ok);
        EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'default'");
    });
}

TEST(LinuxSystemAutomationX11, ActivatesAndQuitsAnotherApplicationByItsWindowClass)
{
    ContextTargetProcess first("First Target", "x", 0, 0, "FirstTarget");
    ASSERT_TRUE(first.waitUntilFront());
    ContextTargetProcess second("Second Target", "y", 0, 0, "SecondTarget");
    // The session may show other windows too (a panel): wait for the second target's own.
    ASSERT_TRUE(waitUntil([&] {
        const QList<WindowInfo> windows = WindowSystem::shared().windowList();
        return std::any_of(windows.begin(), windows.end(),
            [&](const WindowInfo &w) { return w.pid == second.process().processId(); });
    }));

    LinuxSystemAutomation automation;
    EXPECT_FALSE(automation.activateApplication("No Such Application").ok);
    // Back and forth, whichever one the window manager focused on its own.
    ASSERT_TRUE(automation.activateApplication("SecondTarget").ok);
    EXPECT_TRUE(second.waitUntilFront());
    ASSERT_TRUE(automation.activateApplication("firsttarget").ok);
    EXPECT_TRUE(first.waitUntilFront());

    ASSERT_TRUE(automation.quitApplication("SecondTarget").ok);
    EXPECT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_FALSE(automation.quitApplication("SecondTarget").ok);
}

} // namespace
