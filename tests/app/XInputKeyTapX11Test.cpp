#include "platform/OwnKeyEvents.h"
#include "platform/TriggerKey.h"
#include "platform/X11ApplicationWindows.h"
#include "platform/XInputKeyTap.h"
#include "platform/XTestSyntheticInput.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A second client that types as a user at the keyboard would: through XTest, as remote desktops
// and automation tools do (the device the program's own keys come through too), or through the
// session's keyboard device itself, as a key of the real keyboard comes.
class Typist {
public:
    enum class Source { xtest, keyboard };
    explicit Typist(Source source = Source::xtest) : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display || source == Source::xtest)
            return;
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(m_display, XIAllDevices, &count);
        for (int i = 0; i < count && !m_keyboard; ++i)
            if (devices[i].use == XISlaveKeyboard && !QByteArray(devices[i].name).contains("XTEST"))
                m_keyboard = XOpenDevice(m_display, XID(devices[i].deviceid));
        XIFreeDeviceInfo(devices);
    }
    ~Typist()
    {
        if (m_keyboard)
            XCloseDevice(m_display, m_keyboard);
        if (m_display)
            XCloseDisplay(m_display);
    }
    Typist(const Typist &) = delete;
    Typist &operator=(const Typist &) = delete;
    bool ok(Source source = Source::xtest) const { return m_display && (source == Source::xtest || m_keyboard); }
    void key(const char *keysymName, bool down)
    {
        if (m_keyboard)
            XTestFakeDeviceKeyEvent(m_display, m_keyboard, code(keysymName), down ? True : False, nullptr, 0, CurrentTime);
        else
            XTestFakeKeyEvent(m_display, code(keysymName), down ? True : False, CurrentTime);
        XFlush(m_display);
    }
    KeyCode code(const char *keysymName) const { return XKeysymToKeycode(m_display, XStringToKeysym(keysymName)); }
    // Whether any key of the keyboard is down.
    bool anyKeyDown() const
    {
        char keys[32];
        XQueryKeymap(m_display, keys);
        for (const char byte : keys)
            if (byte)
                return true;
        return false;
    }

private:
    Display *m_display;
    XDevice *m_keyboard = nullptr;
};

struct Recorder {
    std::vector<bool> transitions;
    std::vector<quint32> times; // the server's time of each
    void attach(KeyTap &tap)
    {
        tap.onTriggerChanged = [this](bool down, quint32 time) {
            transitions.push_back(down);
            times.push_back(time);
        };
    }
};

// A focused window of the test's own that keeps the paste keys it gets, with the modifiers the
// server gave them.
class PasteTarget {
public:
    PasteTarget() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~PasteTarget()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool focus()
    {
        const bool mapped = waitUntil([&] {
            read();
            return m_mapped;
        }, 5000);
        if (!mapped)
            return false;
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focused, &revert);
        return focused == m_window;
    }
    // The modifiers of the first press of that key since the last call, once it came.
    std::optional<unsigned int> modifiersOf(KeySym keysym)
    {
        std::optional<unsigned int> found;
        waitUntil([&] {
            read();
            for (const XKeyEvent &press : m_presses)
                if (XLookupKeysym(const_cast<XKeyEvent *>(&press), 0) == keysym) {
                    // Lock and Num Lock say nothing about the shortcut.
                    found = press.state & (ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask);
                    return true;
                }
            return false;
        }, 5000);
        m_presses.clear();
        return found;
    }

private:
    void read()
    {
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.type == MapNotify)
                m_mapped = true;
            else if (ev.type == KeyPress)
                m_presses.push_back(ev.xkey);
        }
    }

    Display *m_display;
    Window m_window = 0;
    bool m_mapped = false;
    std::vector<XKeyEvent> m_presses;
};

// The trigger key set to the name given (until the end of the scope), a tap installed for it and
// what the tap reports recorded.
struct TappedTrigger {
    struct Setting {
        explicit Setting(const char *trigger) { qputenv("QUOVELL_TRIGGER_KEY", trigger); }
        ~Setting() { qunsetenv("QUOVELL_TRIGGER_KEY"); }
    };
    const char *trigger;
    Setting setting{trigger};
    XInputKeyTap tap;
    Recorder rec;

    explicit TappedTrigger(const char *name) : trigger(name) { rec.attach(tap); }
    bool install() { return tap.install() && tap.triggerKeyName() == QLatin1String(trigger); }
    // The user presses the trigger: the tap reports that press.
    bool pressedBy(Typist &user)
    {
        user.key(trigger, true);
        return waitUntil([&] { return rec.transitions.size() == 1; });
    }
    // The user lets go of the trigger held since the tap's one press: the tap reports that release.
    void letGoBy(Typist &user)
    {
        user.key(trigger, false);
        EXPECT_TRUE(waitUntil([&] { return rec.transitions.size() == 2; }, 5000));
        drainMainQueue();
        EXPECT_EQ(rec.transitions, (std::vector<bool>{true, false}));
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
    const quint32 before = xServerTimeNow();
    typist.key("a", true);
    typist.key("a", false);
    typist.key(trigger.constData(), true);
    ASSERT_TRUE(waitUntil([&] { return rec.transitions.size() >= 1; }));
    // Other modifiers while the trigger is held change nothing.
    typist.key("Shift_L", true);
    typist.key("Shift_L", false);
    typist.key(trigger.constData(), false);
    ASSERT_TRUE(waitUntil([&] { return rec.transitions.size() >= 2; }));
    const quint32 after = xServerTimeNow();
    drainMainQueue();
    EXPECT_EQ(rec.transitions, (std::vector<bool>{true, false}));
    // Each transition carries the X server's time of its key event.
    ASSERT_EQ(rec.times.size(), 2u);
    EXPECT_LE(before, rec.times[0]);
    EXPECT_LE(rec.times[0], rec.times[1]);
    EXPECT_LE(rec.times[1], after);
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

// The user holds the trigger while the program pastes an earlier answer: the paste gets exactly its
// own modifiers whatever the trigger is (a held modifier that is not one of the shortcut's is let
// go of, one that is stays down), the tap reports no release the user did not make, the user's own
// release ends the hold, and no key is left down. A trigger that is one of the paste's own keys,
// not held, reports nothing at all. The user's keys come through XTest or the keyboard device.
TEST(XInputKeyTap, APasteWhileTheTriggerIsHeldIsNotTheUsersKey)
{
    using Keys = SyntheticInput::PasteKeys;
    using Source = Typist::Source;
    struct Case {
        const char *trigger;
        bool held;
        Keys keys;
        KeySym pasteKey;
        unsigned int modifiers;
    };
    const Case cases[] = {
        {"Control_R", true, Keys::standard, XK_v, ControlMask},
        {"Control_R", true, Keys::terminal, XK_v, ControlMask | ShiftMask},
        {"Control_R", true, Keys::selection, XK_Insert, ShiftMask},
        {"Shift_R", true, Keys::standard, XK_v, ControlMask},
        {"Shift_R", true, Keys::selection, XK_Insert, ShiftMask},
        {"Alt_R", true, Keys::terminal, XK_v, ControlMask | ShiftMask},
        {"F12", true, Keys::selection, XK_Insert, ShiftMask},
        {"Control_L", true, Keys::standard, XK_v, ControlMask},
        {"Control_L", false, Keys::standard, XK_v, ControlMask},
        {"Shift_L", false, Keys::selection, XK_Insert, ShiftMask},
    };
    PasteTarget target;
    ASSERT_TRUE(target.focus());
    XTestSyntheticInput input;
    for (const Source source : {Source::xtest, Source::keyboard}) {
        Typist user(source);
        ASSERT_TRUE(user.ok(source));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(source == Source::xtest ? "XTest: " : "keyboard: ") + c.trigger
                + (c.held ? " held, " : " up, ") + SyntheticInput::keysText(c.keys).toStdString());
            TappedTrigger held(c.trigger);
            ASSERT_TRUE(held.install());
            if (c.held) {
                ASSERT_TRUE(held.pressedBy(user));
            }

            ASSERT_TRUE(input.sendPaste(c.keys));
            EXPECT_EQ(target.modifiersOf(c.pasteKey), c.modifiers);
            // Every event the program posted on the trigger has reached the tap.
            EXPECT_TRUE(waitUntil([&] { return OwnKeyEvents::pending() == 0; }, 5000));
            drainMainQueue();
            EXPECT_EQ(held.rec.transitions, std::vector<bool>(c.held ? 1 : 0, true));

            if (c.held)
                held.letGoBy(user);
            EXPECT_FALSE(user.anyKeyDown());
        }
    }
}

// The user lets go of the trigger while the paste's keys are on their way, right before the paste
// key goes down: the paste is still the whole shortcut, with modifiers of its own, the tap reports
// the user's press and release only, and no key is left down.
TEST(XInputKeyTap, LettingGoOfTheTriggerDuringAPasteLeavesItAPaste)
{
    using Keys = SyntheticInput::PasteKeys;
    struct Case {
        const char *trigger;
        Keys keys;
        KeySym pasteKey;
        unsigned int modifiers;
    };
    const Case cases[] = {
        {"Control_R", Keys::standard, XK_v, ControlMask},
        {"Control_R", Keys::terminal, XK_v, ControlMask | ShiftMask},
        {"Control_L", Keys::standard, XK_v, ControlMask},
        {"Shift_R", Keys::selection, XK_Insert, ShiftMask},
        {"Shift_L", Keys::terminal, XK_v, ControlMask | ShiftMask},
    };
    // The program's paste, with a moment of the user's own before one of its key events.
    class PasteWithAMoment : public XTestSyntheticInput {
    public:
        unsigned char before = 0;
        std::function<void()> moment;

    protected:
        bool post(unsigned char keycode, bool down) override
        {
            if (keycode == before && down)
                if (const auto m = std::exchange(moment, nullptr))
                    m();
            return XTestSyntheticInput::post(keycode, down);
        }
    };
    PasteTarget target;
    ASSERT_TRUE(target.focus());
    PasteWithAMoment input;
    Typist user;
    ASSERT_TRUE(user.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + ", " + SyntheticInput::keysText(c.keys).toStdString());
        TappedTrigger held(c.trigger);
        ASSERT_TRUE(held.install());
        ASSERT_TRUE(held.pressedBy(user));

        input.before = user.code(XKeysymToString(c.pasteKey));
        input.moment = [&] { user.key(c.trigger, false); };
        ASSERT_TRUE(input.sendPaste(c.keys));
        EXPECT_FALSE(input.moment) << "the paste key was not posted";
        EXPECT_EQ(target.modifiersOf(c.pasteKey), c.modifiers);
        EXPECT_TRUE(waitUntil([&] { return held.rec.transitions.size() >= 2 && OwnKeyEvents::pending() == 0; }, 5000));
        drainMainQueue();
        EXPECT_EQ(held.rec.transitions, (std::vector<bool>{true, false}));
        EXPECT_FALSE(user.anyKeyDown());
    }
}

// A key the agent presses while the user holds the trigger follows the paste's rule: the tap takes
// none of its events for the user's, a held modifier the shortcut has anyway is neither pressed
// again nor let go of, and any other held modifier does not change the key.
TEST(XInputKeyTap, AKeyPressedForTheAgentWhileTheTriggerIsHeldIsNotTheUsersKey)
{
    struct Case {
        const char *trigger;
        KeySym key;
        QList<quint32> with;
        unsigned int modifiers;
    };
    const Case cases[] = {
        {"Control_L", XK_v, {XK_Control_L}, ControlMask},
        {"Control_R", XK_v, {XK_Control_L}, ControlMask},
        {"Control_R", XK_a, {}, 0},
        {"Shift_L", XK_a, {XK_Shift_L}, ShiftMask},
    };
    PasteTarget target;
    ASSERT_TRUE(target.focus());
    X11ApplicationWindows windows;
    ASSERT_TRUE(windows.isOpen());
    Typist user;
    ASSERT_TRUE(user.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + " held, key " + XKeysymToString(c.key));
        TappedTrigger held(c.trigger);
        ASSERT_TRUE(held.install());
        ASSERT_TRUE(held.pressedBy(user));

        ASSERT_TRUE(windows.tapKey(quint32(c.key), c.with));
        EXPECT_EQ(target.modifiersOf(c.key), c.modifiers);
        EXPECT_TRUE(waitUntil([&] { return OwnKeyEvents::pending() == 0; }, 5000));
        drainMainQueue();
        EXPECT_EQ(held.rec.transitions, std::vector<bool>{true});

        held.letGoBy(user);
        EXPECT_FALSE(user.anyKeyDown());
    }
}

// The user lets go while the program's own release of the trigger is on its way. Through XTest,
// whichever of the two the tap reads first, it reports one release and the next press and release
// are the user's. From the keyboard device, the user's release is never taken for the program's: it
// ends the hold at once, and the program's, coming after it, is not reported.
TEST(XInputKeyTap, TheUsersReleaseAmidTheProgramsOwnEndsTheHoldOnce)
{
    TappedTrigger held("Control_R");
    ASSERT_TRUE(held.install());
    std::vector<bool> &transitions = held.rec.transitions;
    Typist user;
    Typist program;
    ASSERT_TRUE(user.ok() && program.ok());
    const KeyCode trigger = program.code("Control_R");
    for (const bool usersFirst : {true, false}) {
        SCOPED_TRACE(usersFirst ? "the user's release first" : "the program's release first");
        transitions.clear();
        user.key("Control_R", true);
        ASSERT_TRUE(waitUntil([&] { return transitions.size() == 1; }));
        // The program has said it lets go of the key; both releases reach the server before the
        // tap reads either.
        OwnKeyEvents::posting(trigger, false);
        (usersFirst ? user : program).key("Control_R", false);
        (usersFirst ? program : user).key("Control_R", false);
        EXPECT_TRUE(waitUntil([&] { return OwnKeyEvents::pending() == 0 && transitions.size() >= 2; }, 5000));
        drainMainQueue();
        EXPECT_EQ(transitions, (std::vector<bool>{true, false}));

        user.key("Control_R", true);
        user.key("Control_R", false);
        EXPECT_TRUE(waitUntil([&] { return transitions.size() >= 4; }, 5000));
        drainMainQueue();
        EXPECT_EQ(transitions, (std::vector<bool>{true, false, true, false}));
    }

    Typist keyboard(Typist::Source::keyboard);
    ASSERT_TRUE(keyboard.ok(Typist::Source::keyboard));
    transitions.clear();
    keyboard.key("Control_R", true);
    ASSERT_TRUE(waitUntil([&] { return transitions.size() == 1; }));
    OwnKeyEvents::posting(trigger, false);
    keyboard.key("Control_R", false);
    EXPECT_TRUE(waitUntil([&] { return transitions.size() == 2; }, 5000)) << "the keyboard's release was not reported";
    program.key("Control_R", false);
    EXPECT_TRUE(waitUntil([&] { return OwnKeyEvents::pending() == 0; }, 5000));
    drainMainQueue();
    EXPECT_EQ(transitions, (std::vector<bool>{true, false}));
    EXPECT_FALSE(keyboard.anyKeyDown());
}
