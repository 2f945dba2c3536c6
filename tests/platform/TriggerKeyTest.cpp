/*
 * Checks how the trigger key is chosen and named. A keysym is picked from the configured text and
 * from whether the keyboard map has Fn, then turned into a name for display. The key in use and
 * the environment variable are shared by the whole process, so the last test sets both before
 * reading them and clears both at its end.
 */
#include "platform/TriggerKey.h"

#include <gtest/gtest.h>

TEST(TriggerKey, NamesPerKeysym)
{
    struct Case {
        QString keysym;
        QString name;
    };
    // A keysym without a special name, such as Super_R, is shown as it is; spaces around one are
    // ignored.
    for (const Case &c : {Case{"XF86Fn", "Fn"}, Case{"Control_R", "Right Ctrl"}, Case{"F12", "F12"},
             Case{"Super_R", "Super_R"}, Case{" Control_R ", "Right Ctrl"}})
        EXPECT_EQ(TriggerKey::displayName(c.keysym), c.name) << c.keysym.toStdString();
}

TEST(TriggerKey, ChoiceOfKeysym)
{
    struct Case {
        QString configured;
        bool mapHasFn;
        QString keysym;
    };
    // A blank setting counts as none, and only then does the map decide; F12 wins even where Fn
    // exists.
    for (const Case &c : {Case{"", true, "XF86Fn"}, Case{"", false, "Control_R"}, Case{"  ", true, "XF86Fn"},
             Case{"F12", true, "F12"}, Case{" Pause ", false, "Pause"}})
        EXPECT_EQ(TriggerKey::chooseKeysym(c.configured, c.mapHasFn), c.keysym) << c.configured.toStdString();
}

TEST(TriggerKey, TheKeyInUseThenTheConfiguredOneThenRightCtrl)
{
    TriggerKey::setInUse(QString());
    qunsetenv("QUOVELL_TRIGGER_KEY");
    EXPECT_EQ(TriggerKey::name(), "Right Ctrl");
    qputenv("QUOVELL_TRIGGER_KEY", "F9");
    EXPECT_EQ(TriggerKey::name(), "F9");
    TriggerKey::setInUse("XF86Fn");
    EXPECT_EQ(TriggerKey::name(), "Fn");
    EXPECT_EQ(TriggerKey::keysymInUse(), "XF86Fn");
    TriggerKey::setInUse(QString());
    qunsetenv("QUOVELL_TRIGGER_KEY");
    EXPECT_EQ(TriggerKey::name(), "Right Ctrl");
}
