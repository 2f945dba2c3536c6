#include "platform/TriggerKey.h"
#include "platform/XInputKeyTap.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace {

// A second client that types through XTest, as a user at the keyboard would.
class Typist {
public:
    Typist() : m_display(XOpenDisplay(nullptr)) {}
    ~Typist()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    void key(const char *keysymName, bool down)
    {
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
};

struct Recorder {
    std::vector<bool> transitions;
    void attach(KeyTap &tap)
    {
        tap.onTriggerChanged = [this](bool down) { transitions.push_back(down); };
    }
};

} // namespace

TEST(XInputKeyTap, ReportsPressAndReleaseOfTheTriggerOnly)
{
    qunsetenv("QUOVELL_TRIGGER_KEY");
    XInputKeyTap tap;
    Recorder rec;
    rec.attach(tap);
    ASSERT_TRUE(tap.install());
    ASSERT_TRUE(tap.triggerKeyName() == "XF86Fn" || tap.triggerKeyName() == "Control_R") << tap.triggerKeyName().toStdString();
    const QByteArray trigger = tap.triggerKeyName().toLatin1();

    Typist typist;
    ASSERT_TRUE(typist.ok());
    typist.key("a", true);
    typist.key("a", false);
    typist.key(trigger.constData(), true);
    ASSERT_TRUE(waitUntil([&] { return rec.transitions.size() >= 1; }));
    // Other modifiers while the trigger is held change nothing.
    typist.key("Shift_L", true);
    typist.key("Shift_L", false);
    typist.key(trigger.constData(), false);
    ASSERT_TRUE(waitUntil([&] { return rec.transitions.size() >= 2; }));
    drainMainQueue();
    EXPECT_EQ(rec.transitions, (std::vector<bool>{true, false}));
}

TEST(XInputKeyTap, ConfiguredKeyAndFallbackForAnUnknownName)
{
    struct Case {
        const char *configured;
        const char *expected;
    };
    for (const Case c : {Case{"F12", "F12"}, Case{"NoSuchKeyAnywhere", nullptr}}) {
        qputenv("QUOVELL_TRIGGER_KEY", c.configured);
        XInputKeyTap tap;
        ASSERT_TRUE(tap.install()) << c.configured;
        if (c.expected)
            EXPECT_EQ(tap.triggerKeyName(), c.expected);
        else
            EXPECT_TRUE(tap.triggerKeyName() == "XF86Fn" || tap.triggerKeyName() == "Control_R");
        // The texts name the key the tap chose.
        EXPECT_EQ(TriggerKey::keysymInUse(), tap.triggerKeyName());
    }
    qunsetenv("QUOVELL_TRIGGER_KEY");
}

TEST(XInputKeyTap, NoDisplayMeansNoTap)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    XInputKeyTap tap;
    EXPECT_FALSE(tap.install());
    EXPECT_FALSE(tap.isInstalled());
    qputenv("DISPLAY", saved);
}
