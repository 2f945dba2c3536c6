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
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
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
}

TEST(LinuxSystemAutomationX11, DarkModeIsWrittenToTheDesktopSettings)
{
    LinuxSystemAutomation automation;
    ASSERT_TRUE(automation.setDarkMode(true).ok);
    EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'prefer-dark'");
    ASSERT_TRUE(automation.setDarkMode(false).ok);
    EXPECT_EQ(runTool("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}), "'default'");
}

TEST(LinuxSystemAutomationX11, ActivatesAndQuitsAnotherApplicationByItsWindowClass)
{
    ContextTargetProcess target("Target To Quit", "x", 0, 0);
    ASSERT_TRUE(target.waitUntilFront());
    const QString windowClass = WindowSystem::shared().frontmostApplication()->bundleId;
    ASSERT_FALSE(windowClass.isEmpty());

    QWidget mine;
    mine.setWindowTitle("Test Window");
    mine.resize(200, 100);
    mine.show(); // the window manager gives a new window the focus
    ASSERT_TRUE(waitUntil([&] { return mine.windowHandle() && mine.windowHandle()->isExposed(); }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = WindowSystem::shared().frontmostApplication();
        return front && front->pid == QCoreApplication::applicationPid();
    }, 10000));

    LinuxSystemAutomation automation;
    EXPECT_FALSE(automation.activateApplication("No Such Application").ok);
    ASSERT_TRUE(automation.activateApplication(windowClass).ok);
    EXPECT_TRUE(target.waitUntilFront());

    ASSERT_TRUE(automation.quitApplication(windowClass).ok);
    EXPECT_TRUE(waitUntil([&] { return target.process().state() == QProcess::NotRunning; }, 10000));
}

} // namespace
