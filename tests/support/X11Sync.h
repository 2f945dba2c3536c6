#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <memory>

// Waits for the X server and the window manager, for desktop tests that check what did not happen
// (no focus taken, a stacking kept) after the moment it would have happened; keys pressed as on
// the keyboard, for desktop tests that drive the program as a user does; and a probe of how long
// the X server takes to answer, for tests that time the program on a busy machine.

// Until the X server has handled every request this program made so far.
bool syncWithXServer();
// Until the window manager has handled everything the X server told it so far, this program's
// requests included: it answers a frame-extents request on a scratch window in turn.
bool waitForWindowManager(int timeoutMs = 20000);
// Pop-up windows on screen (menus, which take the keyboard while they show), and where they are.
int popupsShown();
QList<QRect> popupFrames();
// A click of the left button at that point of the screen, through XTest.
bool clickAt(const QPoint &where);
// The key (an X keysym: XK_Return, XK_Tab, …) pressed and let go through XTest, with Shift held when
// asked; it goes to the window with the keyboard focus. False, and a test failure, when the display
// does not open.
bool pressKey(unsigned long keysym, bool shift = false);
// The X server's time now, the clock its input events and property changes carry (taken as ICCCM
// clients take a timestamp: an empty append to a property of a window of its own); 0 without a
// display.
quint32 xServerTimeNow();

// While it lives, the session's window manager (the openbox of this display) is stopped: what is
// asked of it (an activation) waits until resume() or the end of the pause. For desktop tests that
// need something to happen between a request to the window manager and its answer.
class WindowManagerPause {
public:
    WindowManagerPause();
    ~WindowManagerPause();
    WindowManagerPause(const WindowManagerPause &) = delete;
    WindowManagerPause &operator=(const WindowManagerPause &) = delete;
    // Whether the window manager was found and stopped.
    bool paused() const { return m_pid > 0; }
    void resume();

private:
    qint64 m_pid = 0;
};

// While it lives, times a round trip to the X server every 10 ms from a client of its own, on a
// thread of its own: on a busy machine the display server is held up too, and every program that
// waits on it is held up with it. Times are CLOCK_MONOTONIC nanoseconds (EndToEndRig::monotonicNs);
// the probe's own waits for a processor are left out of each round trip.
class XServerRoundTrips {
public:
    XServerRoundTrips();
    ~XServerRoundTrips();
    XServerRoundTrips(const XServerRoundTrips &) = delete;
    XServerRoundTrips &operator=(const XServerRoundTrips &) = delete;
    // The longest round trip that ended between fromNs and toNs, in milliseconds; 0 when none did.
    int longestMs(qint64 fromNs, qint64 toNs) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
