#include "app/PreferencesApplier.h"

#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// The applier bound to a real main window, driven by the notification the preferences page posts.
class PreferencesApplierMainWindowTest : public ::testing::Test {
protected:
    UserDefaults defaults;
    FakeScheduler clock;
    FakeAudioDevices devices;
    FakeCalendar calendar;
    std::unique_ptr<MainWindowController> controller;
    std::unique_ptr<PreferencesApplier> applier;

    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        devices.setDevices({{"alsa_input.usb-mic", "USB Mic", true, false},
            {"alsa_output.speakers", "Desk Speakers", false, true}});
        controller = std::make_unique<MainWindowController>(calendar.service);
        controller->setup();
        drainMainQueue();
        applier = std::make_unique<PreferencesApplier>();
        applier->start(controller.get());
    }
    void TearDown() override
    {
        applier.reset();
        controller.reset();
        PreferencesApplier::setApplicationAppearance(0);
        UserDefaults::setStandard(nullptr);
    }

    void changed(const QString &key, const QVariant &value)
    {
        NotificationCenter::defaultCenter().post("PreferencesChanged", {{"key", key}, {"value", value}});
        drainMainQueue();
    }
    QWidget *window() const { return controller->window; }
    bool sidebarShown() const { return !controller->sidebarView->isHidden(); }
};

} // namespace

TEST_F(PreferencesApplierMainWindowTest, WindowChromeFollowsTheNotification)
{
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_DOUBLE_EQ(window()->windowOpacity(), 1.0);

    defaults.setBool("pref_alwaysOnTop", true);
    changed("pref_alwaysOnTop", true);
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    defaults.setDouble("pref_windowOpacity", 85);
    changed("pref_windowOpacity", 85);
    EXPECT_NEAR(window()->windowOpacity(), 0.85, 0.01);

    defaults.setBool("pref_alwaysOnTop", false);
    changed("pref_alwaysOnTop", false);
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(PreferencesApplierMainWindowTest, SidebarAndCompactSizeFollowTheNotification)
{
    EXPECT_TRUE(sidebarShown());
    EXPECT_EQ(controller->mainContent->x(), int(controller->sidebarWidth));
    defaults.setBool("pref_showSidebar", false);
    changed("pref_showSidebar", false);
    EXPECT_FALSE(sidebarShown());
    EXPECT_EQ(controller->mainContent->x(), 0);

    const QSize full = window()->size();
    defaults.setBool("pref_compactMode", true);
    changed("pref_compactMode", true);
    EXPECT_LT(window()->width(), full.width());
    EXPECT_LT(window()->height(), full.height());
    defaults.setBool("pref_compactMode", false);
    changed("pref_compactMode", false);
    EXPECT_EQ(window()->size(), full);

    // A key of the page outside every group changes nothing here.
    defaults.setBool("pref_showSidebar", true);
    changed("pref_speechRate", 180);
    EXPECT_FALSE(sidebarShown());
}

TEST_F(PreferencesApplierMainWindowTest, AppearanceAndAudioDevicesFollowTheNotification)
{
    defaults.setInteger("pref_appearance", 1);
    changed("pref_appearance", 1);
    EXPECT_EQ(qApp->property("quovellAppearance").toInt(), 1);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_EQ(controller->currentView, "Home");

    defaults.setString("pref_inputDevice", "usb mic");
    defaults.setString("pref_outputDevice", "Desk Speakers");
    changed("pref_inputDevice", "usb mic");
    EXPECT_EQ(devices.defaultChanges(), QStringList({"input:alsa_input.usb-mic", "output:alsa_output.speakers"}));
}

TEST_F(PreferencesApplierMainWindowTest, GoneWindowLeavesOnlyAppearanceAndAudio)
{
    controller.reset();
    defaults.setString("pref_outputDevice", "Desk Speakers");
    defaults.setInteger("pref_appearance", 1);
    NotificationCenter::defaultCenter().post("PreferencesChanged", {});
    drainMainQueue();
    EXPECT_EQ(qApp->property("quovellAppearance").toInt(), 1);
    EXPECT_EQ(devices.defaultChanges(), QStringList({"output:alsa_output.speakers"}));
}
