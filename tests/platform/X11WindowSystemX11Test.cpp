// The window system on a real X server and window manager: which window had the focus when a key
// went down, told from a window this program activated itself since.
#include "platform/X11ApplicationWindows.h"
#include "platform/X11WindowSystem.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Top-level windows of the test's own, managed by the session's window manager.
class Windows {
public:
    Windows() : m_display(XOpenDisplay(nullptr)) {}
    ~Windows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    unsigned long open(const char *title, int x)
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, 40, 200, 120, 0, 0, 0xffffff);
        XStoreName(m_display, w, title);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        return w;
    }

    bool ok() const { return m_display != nullptr; }

private:
    Display *m_display;
};

// Another program bringing a window forward (the user, a task bar).
X11ApplicationWindows &user()
{
    static X11ApplicationWindows windows;
    return windows;
}

bool activeBecomes(unsigned long window)
{
    return waitUntil([&] {
        const auto active = user().activeWindow();
        return active && active->id == window;
    }, 10000);
}

bool userActivates(unsigned long window)
{
    return user().activate(window) && activeBecomes(window);
}

enum class Raise { byThisProgramAfter, byTheUserAfter, byThisProgramBefore, ofTheWindowPressedIn };

struct Case {
    const char *name;
    Raise raise;
    bool pressedWindow; // whether the window the key went down in is given back
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class KeyDownWindow : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(KeyDownWindow, IsGivenBackOnlyWhenThisProgramBroughtAnotherForwardSince)
{
    const Case &c = GetParam();
    Windows windows;
    ASSERT_TRUE(windows.ok() && user().isOpen());
    const unsigned long earlier = windows.open("earlier answer", 40);
    const unsigned long pressedIn = windows.open("pressed in", 300);
    ASSERT_TRUE(waitForWindowManager());
    X11WindowSystem ws;
    ASSERT_TRUE(userActivates(pressedIn));

    if (c.raise == Raise::byThisProgramBefore) {
        ASSERT_TRUE(ws.raiseWindow(earlier));
        ASSERT_TRUE(activeBecomes(earlier));
    }
    const quint32 keyDown = xServerTimeNow();
    ASSERT_NE(keyDown, 0u);
    switch (c.raise) {
    case Raise::byThisProgramAfter:
        ASSERT_TRUE(ws.raiseWindow(earlier));
        ASSERT_TRUE(activeBecomes(earlier));
        break;
    case Raise::byTheUserAfter:
        ASSERT_TRUE(userActivates(earlier));
        break;
    case Raise::ofTheWindowPressedIn:
        ASSERT_TRUE(ws.raiseWindow(pressedIn));
        ASSERT_TRUE(waitForWindowManager());
        break;
    case Raise::byThisProgramBefore:
        break;
    }
    const std::optional<quint64> expected = c.pressedWindow ? std::optional<quint64>(pressedIn) : std::nullopt;
    EXPECT_EQ(ws.windowBeforeOwnActivation(keyDown), expected);
    // The time of the key event not known: nothing is looked back on.
    EXPECT_EQ(ws.windowBeforeOwnActivation(0), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(X11WindowSystem, KeyDownWindow,
    ::testing::Values(Case{"RaisedByThisProgramAfterTheKeyDown", Raise::byThisProgramAfter, true},
        Case{"RaisedByTheUserAfterTheKeyDown", Raise::byTheUserAfter, false},
        Case{"RaisedByThisProgramBeforeTheKeyDown", Raise::byThisProgramBefore, false},
        Case{"TheWindowTheKeyWentDownInRaisedAgain", Raise::ofTheWindowPressedIn, false}),
    [](const auto &info) { return std::string(info.param.name); });
