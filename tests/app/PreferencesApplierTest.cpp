/*
 * Checks which actions the applier takes for each preference key, with recording callbacks in
 * place of the main window controller and the audio system. start() hands over the callbacks,
 * which append to calls and appearances, while a plain QWidget receives the opacity and the window
 * flags. changed() empties both records and posts the notification, so a test sees only what that
 * one post caused. The results are read straight after the post without running an event queue, so
 * the applier has to act before post() returns.
 */
#include "app/PreferencesApplier.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct ApplierFixture : ::testing::Test {
    UserDefaults defaults;
    QWidget window;
    PreferencesApplier applier;
    QStringList calls;
    QList<int> appearances;

    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // The applier applies everything once in here, so the records are already filled on return.
    // With false, only hasController changes; the window callback still returns a window.
    void start(bool withController = true)
    {
        PreferencesApplier::Targets t;
        t.window = [this]() -> QWidget * { return &window; };
        t.hasController = [withController] { return withController; };
        t.setCompactMode = [this](bool c) { calls << QString("compact:%1").arg(c); };
        t.setSidebarVisible = [this](bool v) { calls << QString("sidebar:%1").arg(v); };
        t.currentView = [] { return QStringLiteral("Notes"); };
        t.switchToView = [this](const QString &v) { calls << "switch:" + v; };
        t.setAppearance = [this](int a) { appearances << a; };
        // Any name but "USB Mic" reports failure, which gives the tests a way to reach the
        // warning.
        t.setDefaultInputDevice = [this](const QString &n) {
            calls << "input:" + n;
            return n == "USB Mic";
        };
        t.setDefaultOutputDevice = [this](const QString &n) {
            calls << "output:" + n;
            return true;
        };
        t.applyPlayerPreferences = [this] { calls << "player"; };
        t.applyRecorderPreferences = [this] { calls << "recorder"; };
        applier.start(std::move(t));
    }

    void changed(const QVariantMap &userInfo)
    {
        calls.clear();
        appearances.clear();
        NotificationCenter::defaultCenter().post("PreferencesChanged", userInfo);
    }
};

// The log is shared by the whole process and may hold entries of earlier tests, so callers compare
// the count with one taken before.
int warningsContaining(const QString &text)
{
    int n = 0;
    for (const LogEntry &e : Logger::shared().getEntries())
        n += e.message.contains(text) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ApplierFixture, StartAppliesEveryGroupWithFallbacks)
{
    start();
    EXPECT_EQ(appearances, QList<int>{0});
    // Nothing is stored yet: the sidebar defaults to shown and compact mode to off. No device
    // callback runs, because no device name is stored. The order of the calls is part of the
    // check.
    EXPECT_EQ(calls, (QStringList{"sidebar:1", "compact:0", "player", "recorder"}));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ApplierFixture, EachKeyReappliesItsGroup)
{
    start();
    struct Case {
        QVariantMap userInfo;
        QStringList calls;
        int appearanceCalls;
    };
    // A font size change switches to the current view again and reapplies the appearance. An audio
    // key reaches both player and recorder, and the speech rate belongs to no group. A missing
    // key, or one that is not a string such as 7, applies everything.
    const Case cases[] = {
        {{{"key", "pref_fontSize"}, {"value", "Large"}}, {"switch:Notes"}, 1},
        {{{"key", "pref_showSidebar"}}, {"sidebar:1"}, 0},
        {{{"key", "pref_compactMode"}}, {"compact:0"}, 0},
        {{{"key", "pref_voiceVolume"}}, {"player", "recorder"}, 0},
        {{{"key", "pref_speechRate"}}, {}, 0},
        {{}, {"sidebar:1", "compact:0", "player", "recorder"}, 1},
        {{{"key", 7}}, {"sidebar:1", "compact:0", "player", "recorder"}, 1},
    };
    for (const Case &c : cases) {
        changed(c.userInfo);
        EXPECT_EQ(calls, c.calls) << c.userInfo.value("key").toString().toStdString();
        EXPECT_EQ(appearances.size(), c.appearanceCalls);
    }
}

TEST_F(ApplierFixture, StoredValuesAndTheirFallbacks)
{
    start();
    defaults.set("pref_showSidebar", QString("no")); // not a Boolean: shown
    changed({{"key", "pref_showSidebar"}});
    EXPECT_EQ(calls, QStringList{"sidebar:1"});
    defaults.setBool("pref_showSidebar", false);
    changed({{"key", "pref_showSidebar"}});
    EXPECT_EQ(calls, QStringList{"sidebar:0"});

    defaults.setInteger("pref_windowOpacity", 0);
    changed({{"key", "pref_windowOpacity"}});
    // A stored 0 falls back to full opacity, so the window cannot become invisible through this
    // preference.
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    defaults.setInteger("pref_windowOpacity", 85);
    changed({{"key", "pref_windowOpacity"}});
    EXPECT_NEAR(window.windowOpacity(), 0.85, 0.01);

    defaults.setBool("pref_alwaysOnTop", true);
    changed({{"key", "pref_alwaysOnTop"}});
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    defaults.setInteger("pref_appearance", 2);
    changed({{"key", "pref_appearance"}});
    EXPECT_EQ(appearances, QList<int>{2});
}

TEST_F(ApplierFixture, UnknownDeviceIsLoggedOnceAndTheRestStillApplies)
{
    start();
    defaults.setString("pref_inputDevice", "Nowhere Mic");
    const int before = warningsContaining("⚠️ Could not set default input device to 'Nowhere Mic'");
    changed({{"key", "pref_inputDevice"}});
    // The refused device does not stop the group: player and recorder still get their preferences.
    EXPECT_EQ(calls, (QStringList{"input:Nowhere Mic", "player", "recorder"}));
    EXPECT_EQ(warningsContaining("⚠️ Could not set default input device to 'Nowhere Mic'"), before + 1);
    defaults.setString("pref_inputDevice", "USB Mic");
    changed({{"key", "pref_inputDevice"}});
    // The count stays the same once a device that can be set is stored, so the old failure is not
    // reported again.
    EXPECT_EQ(warningsContaining("⚠️ Could not set default input device to 'Nowhere Mic'"), before + 1);
}

TEST_F(ApplierFixture, WithoutTheWindowOnlyAppearanceAndAudioApply)
{
    // Without a controller the sidebar and compact callbacks must not run, although a window is
    // still on offer.
    start(false);
    EXPECT_EQ(calls, (QStringList{"player", "recorder"}));
    changed({{"key", "pref_fontSize"}});
    // The view is not switched, but the appearance half of the font size change still happens
    // once.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(appearances.size(), 1);
}
