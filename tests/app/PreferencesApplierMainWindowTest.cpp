/*
 * Runs the applier against a real main window and checks what a posted preference change does to
 * it. A test first writes the value to its own defaults, then calls changed(), which posts the
 * notification and runs the main queue, and finally reads the result from the window, from
 * QApplication or from the fake audio devices. The write has to come before the post, because the
 * applier works from stored values: one test posts only the input device's key and still sees the
 * stored output device applied. The appearance belongs to the whole application, so it has to be
 * put back after a test.
 */
#include "app/PreferencesApplier.h"

#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "mainwindow/MainWindowController.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>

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
        // Comes first, so that the controller and the applier are built with this test's empty
        // store as the standard one.
        UserDefaults::setStandard(&defaults);
        // One input and one output, each with an id unlike its name: the tests store the name and
        // expect the id.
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
        // The property and palette outlive the fixture, so appearance 0 is restored for the next
        // test.
        PreferencesApplier::setApplicationAppearance(0);
        // The standard store points at a member of this fixture and must be unset before that
        // member is destroyed.
        UserDefaults::setStandard(nullptr);
    }

    void changed(const QString &key, const QVariant &value)
    {
        NotificationCenter::defaultCenter().post("PreferencesChanged", {{"key", key}, {"value", value}});
        drainMainQueue();
    }
    QWidget *window() const { return controller->window; }
    // isHidden() tells whether the sidebar itself was hidden, so the answer does not depend on the
    // window being on screen.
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
    // The preference is a percentage, 85 for 0.85. Qt keeps opacity in 255 steps, so about 0.847
    // comes back, hence the tolerance.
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

    // Taken with the sidebar already hidden, so that only compact mode can account for the
    // difference; leaving it must restore exactly this size.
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
    // The stored sidebar value is now true but was not announced. The sidebar staying hidden shows
    // that this key does not make the applier reread the other groups.
    changed("pref_speechRate", 180);
    EXPECT_FALSE(sidebarShown());
}

TEST_F(PreferencesApplierMainWindowTest, AppearanceAndAudioDevicesFollowTheNotification)
{
    defaults.setInteger("pref_appearance", 1);
    changed("pref_appearance", 1);
    EXPECT_EQ(qApp->property("quovellAppearance").toInt(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), DesignColors::bgSoft());
    EXPECT_EQ(controller->currentView, "Home");

    defaults.setString("pref_inputDevice", "usb mic");
    defaults.setString("pref_outputDevice", "Desk Speakers");
    // Only the input key is posted, yet both devices change, input first: an audio key applies the
    // whole group. The name "usb mic" finds "USB Mic" whatever its case.
    changed("pref_inputDevice", "usb mic");
    EXPECT_EQ(devices.defaultChanges(), QStringList({"input:alsa_input.usb-mic", "output:alsa_output.speakers"}));
}

TEST_F(PreferencesApplierMainWindowTest, GoneWindowLeavesOnlyAppearanceAndAudio)
{
    // The applier outlives its window here. The post without a key asks for every group, and those
    // that need the window must be skipped.
    controller.reset();
    defaults.setString("pref_outputDevice", "Desk Speakers");
    defaults.setInteger("pref_appearance", 1);
    NotificationCenter::defaultCenter().post("PreferencesChanged", {});
    drainMainQueue();
    EXPECT_EQ(qApp->property("quovellAppearance").toInt(), 1);
    EXPECT_EQ(devices.defaultChanges(), QStringList({"output:alsa_output.speakers"}));
}

// Whatever appearance is chosen, the controls Qt draws on the Preferences page are drawn in the
// colours of the rows around them: an unchecked switch is a light box on the light row, and Qt's
// palette is the design's.
TEST_F(PreferencesApplierMainWindowTest, EveryAppearanceDrawsTheSwitchesInTheColoursOfTheirRows)
{
    controller->switchToView("Preferences");
    drainMainQueue();
    // The applier starts with appearance 0, so beginning with 1 makes each pass a real change.
    for (const int appearance : {1, 0, 2}) {
        SCOPED_TRACE(appearance);
        defaults.setInteger("pref_appearance", appearance);
        changed("pref_appearance", appearance);
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), DesignColors::bgSoft());
        EXPECT_EQ(palette.color(QPalette::Base), DesignColors::bgWhite());
        EXPECT_EQ(palette.color(QPalette::Text), DesignColors::textDark());
        // The rows of the rebuilt page.
        QCheckBox *unchecked = nullptr;
        for (auto *box : window()->findChildren<QCheckBox *>()) {
            if (!box->isChecked()) {
                unchecked = box;
                break;
            }
        }
        ASSERT_TRUE(unchecked);
        unchecked->ensurePolished();
        // A box that was not laid out yet has no size, and an image of that size could not be
        // painted on.
        if (unchecked->size().isEmpty())
            unchecked->resize(unchecked->sizeHint());
        QImage picture(unchecked->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the render flags leave out the window
        // background, so unpainted areas keep this fill.
        picture.fill(Qt::white);
        unchecked->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        QStyleOptionButton option;
        option.initFrom(unchecked);
        // The style says where the indicator lies within the box. Its centre is where a tick would
        // be drawn, which is why an unchecked box is needed.
        const QRect indicator = unchecked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, unchecked);
        ASSERT_TRUE(indicator.isValid());
        const QColor inside = picture.pixelColor(indicator.center());
        EXPECT_GT(inside.lightness(), 200) << inside.name().toStdString();
    }
}
