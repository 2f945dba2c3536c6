#include "accounts/PreferencesView.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/PreferencesPage.h"
#include "platform/XdgLaunchAtLogin.h"
#include "support/FakeAlerts.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString windowState(QWidget *window)
{
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window->winId()), "_NET_WM_STATE"});
    if (!xprop.waitForFinished(5000))
        return {};
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

} // namespace

// The Preferences tab of the real main window under a window manager.
TEST(PreferencesX11Test, LaunchAtLoginWritesTheAutostartEntryAndAlwaysOnTopRaisesTheWindow)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAlerts alerts;
    FakePermissions permissions;
    FakeSpeechSynthesizer speech;
    QFile::remove(XdgLaunchAtLogin::entryPath());
    {
        MainWindowController c;
        c.setup();
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        c.switchToView("Preferences");
        drainMainQueue();
        PreferencesView *view = c.page<PreferencesPage>()->preferencesContentView;
        ASSERT_NE(view, nullptr);

        auto *launch = static_cast<QCheckBox *>(view->control("pref_launchAtLogin"));
        launch->click();
        ASSERT_TRUE(QFile::exists(XdgLaunchAtLogin::entryPath()));
        QFile entry(XdgLaunchAtLogin::entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        EXPECT_TRUE(text.contains("[Desktop Entry]\nType=Application\n"));
        EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));
        launch->click();
        EXPECT_FALSE(QFile::exists(XdgLaunchAtLogin::entryPath()));
        EXPECT_EQ(defaults.object("pref_launchAtLogin"), false);

        const QRect before = c.window->geometry();
        view->showCategory("Appearance");
        static_cast<QCheckBox *>(view->control("pref_alwaysOnTop"))->click();
        EXPECT_TRUE(waitUntil([&] { return windowState(c.window).contains("_NET_WM_STATE_ABOVE"); }, 5000))
            << windowState(c.window).toStdString();
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_EQ(c.window->size(), before.size());
        static_cast<QCheckBox *>(view->control("pref_alwaysOnTop"))->click();
        EXPECT_TRUE(waitUntil([&] { return !windowState(c.window).contains("_NET_WM_STATE_ABOVE"); }, 5000));
    }
    UserDefaults::setStandard(nullptr);
}
