/*
 * Lets desktop tests wait for the X server and the window manager, send input as a user would, and
 * measure or hold up either side. Except for syncWithXServer(), which uses Qt's own connection,
 * the X calls here go through short-lived connections of their own, so each one syncs, flushes or
 * waits for an answer before it closes. waitForWindowManager() builds on syncWithXServer(), and a
 * WindowManagerPause first waits that way, then stops the process it found through /proc. The
 * round-trip probe shares its state with its thread under one mutex.
 */
#include "support/X11Sync.h"

#include "platform/ProcessorWait.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

bool syncWithXServer()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    // False keeps the events already queued on this connection: they are Qt's to read, and
    // discarding them would lose input and window changes.
    XSync(x11->display(), False);
    return true;
}

bool waitForWindowManager(int timeoutMs)
{
    // Window work queued on the main queue goes out first.
    drainMainQueue();
    // The X protocol keeps order only within one connection. Qt's requests must be handled before
    // the question below goes out on a second connection, or the window manager could answer it
    // before it hears of them.
    if (!syncWithXServer())
        return false;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    // Never mapped and newly made, so it carries no frame extents yet: the property turning up can
    // only be the answer.
    const Window scratch = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = scratch;
    ev.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    // Messages for the window manager go to the root window with these two masks, as EWMH asks.
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
    // The answer is four cardinals, one for each side of the frame. A missing property leaves the
    // count at 0, so polling goes on until the timeout.
    const bool answered = waitUntil([&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool set = XGetWindowProperty(d, scratch, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                             &after, &data) == Success
            && data && count == 4;
        if (data)
            XFree(data);
        return set;
    }, timeoutMs);
    XDestroyWindow(d, scratch);
    XCloseDisplay(d);
    return answered;
}

QList<QRect> popupFrames()
{
    QList<QRect> frames;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return frames;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Menus set override-redirect to bypass the window manager. The windows are children
            // of the root, so their positions are screen coordinates.
            if (XGetWindowAttributes(d, children[i], &attributes) && attributes.override_redirect
                && attributes.map_state == IsViewable)
                frames << QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        }
        XFree(children);
    }
    XCloseDisplay(d);
    return frames;
}

int popupsShown()
{
    return int(popupFrames().size());
}

bool clickAt(const QPoint &where)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // The target reads the motion, the press and the release in the order the server sent them.
    XTestFakeMotionEvent(d, -1, where.x(), where.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    // Returns once the server has taken the events; the target may not have handled them yet.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool pressKey(unsigned long keysym, bool shift)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        ADD_FAILURE() << "no X display to press keys on";
        return false;
    }
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    // A keycode names a physical key, not a character: on a usual layout XK_a and XK_A give the
    // same one, so a capital needs shift set as well.
    const KeyCode code = XKeysymToKeycode(d, KeySym(keysym));
    if (shift)
        XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// The mutex guards stop and trips, which the probe thread and the owner both use.
struct XServerRoundTrips::State {
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    std::vector<std::pair<qint64, int>> trips; // (ended at, milliseconds)
    std::thread thread;
};

XServerRoundTrips::XServerRoundTrips()
    : m_state(std::make_unique<State>())
{
    // The destructor joins the thread before the state goes.
    m_state->thread = std::thread([state = m_state.get()] {
        Display *d = XOpenDisplay(nullptr);
        if (!d)
            return;
        const ProcessorWait processor;
        std::unique_lock lock(state->mutex);
        while (!state->stop) {
            // Unlocked during the round trip, so a slow server holds up neither longestMs() nor
            // the setting of stop.
            lock.unlock();
            const qint64 waitedBefore = processor.waitedNs();
            const qint64 start = EndToEndRig::monotonicNs();
            XSync(d, False);
            const qint64 end = EndToEndRig::monotonicNs();
            const qint64 waited = processor.waitedNs() - waitedBefore;
            lock.lock();
            // A trip of 25,000,000 ns with 4,000,000 ns spent waiting for a processor counts as 21
            // ms. Fractions are dropped, so 900,000 ns gives 0, and a wait measured longer than
            // the trip gives 0 rather than a negative time.
            state->trips.emplace_back(end, int(std::max<qint64>(0, end - start - waited) / 1000000));
            // The next round trip once the period is over, or none once the probe is let go of.
            state->stopped.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->stop; });
        }
        lock.unlock();
        XCloseDisplay(d);
    });
}

XServerRoundTrips::~XServerRoundTrips()
{
    {
        // Setting stop under the mutex keeps the probe from missing the wake-up between its check
        // and its sleep. The lock ends before the join, since the thread needs it to finish.
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->stopped.notify_all();
    m_state->thread.join();
}

int XServerRoundTrips::longestMs(qint64 fromNs, qint64 toNs) const
{
    std::lock_guard lock(m_state->mutex);
    int longest = 0;
    for (const auto &[at, ms] : m_state->trips) {
        // Only the end counts: a trip begun before fromNs is included if it ended in the range,
        // and one still under way is not.
        if (at >= fromNs && at <= toNs)
            longest = std::max(longest, ms);
    }
    return longest;
}

quint32 xServerTimeNow()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, window, PropertyChangeMask);
    const Atom stamp = XInternAtom(d, "QUOVELL_TEST_TIME", False);
    // Appending nothing still raises a PropertyNotify, which carries the server's time; the event
    // mask has to be selected before this.
    XChangeProperty(d, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev{};
    XWindowEvent(d, window, PropertyChangeMask, &ev);
    XDestroyWindow(d, window);
    XCloseDisplay(d);
    return quint32(ev.xproperty.time);
}

namespace {
// The window manager of this session: an openbox started with this display and this session's
// private runtime folder (sessions run side by side, each with its own).
qint64 sessionWindowManager()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        // Whole entries are compared, so DISPLAY=:1 does not match a process with DISPLAY=:10.
        if (variables.contains(display) && variables.contains(runtime))
            return pid;
    }
    return 0;
}
} // namespace

WindowManagerPause::WindowManagerPause()
{
    // Whatever it was asked before the pause, it has handled.
    if (!waitForWindowManager())
        return;
    const qint64 pid = sessionWindowManager();
    // kill() with pid 0 would signal the test's own process group, hence the check. If nothing was
    // stopped, m_pid stays 0 and paused() is false.
    if (pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0)
        m_pid = pid;
}

WindowManagerPause::~WindowManagerPause()
{
    resume();
}

void WindowManagerPause::resume()
{
    // The pid is cleared as it is used, so the destructor sends nothing more after an explicit
    // resume().
    if (m_pid > 0)
        ::kill(pid_t(std::exchange(m_pid, 0)), SIGCONT);
}
