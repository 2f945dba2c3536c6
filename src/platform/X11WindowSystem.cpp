/*
 * Finds, names and activates other programs' windows by reading EWMH properties and sending EWMH
 * messages over one private X connection. windowProperty and title fetch raw values, describe
 * gathers them into a WindowInfo, and application adds a readable program name. The public methods
 * take the mutex before they touch the display, and as they call one another it has to be
 * recursive. The private helpers neither lock nor check m_display, so their callers must have done
 * both. Without a display, window queries come back empty and activation requests return false.
 */
#include "platform/X11WindowSystem.h"

#include "core/Logger.h"

#include <QFile>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

X11WindowSystem::X11WindowSystem()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        Logger::shared().log("WindowSystem", LogLevel::warning,
            "No X11 display: front application and window activation are unavailable");
}

X11WindowSystem::~X11WindowSystem()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The length passed to Xlib counts 32-bit units, so at most 65536 entries are read. A missing
// property, another type and another format all end as an empty list, which callers take for no
// answer.
QList<unsigned long> X11WindowSystem::windowProperty(unsigned long window, const char *name, unsigned long type)
{
    QList<unsigned long> out;
    Atom prop = XInternAtom(m_display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, prop, 0, 65536, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        // Format-32 properties come back as an array of long.
        auto *values = reinterpret_cast<unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            out.append(values[i]);
    }
    // Freed outside the check above, as Xlib may have allocated data in a format that was not
    // accepted.
    if (data)
        XFree(data);
    return out;
}

QString X11WindowSystem::title(unsigned long window)
{
    Atom prop = XInternAtom(m_display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString result;
    // This flag, not an empty result, decides on the fallback: a window that sets an empty
    // _NET_WM_NAME keeps its empty title.
    bool found = false;
    if (XGetWindowProperty(m_display, window, prop, 0, 65536, False, utf8, &actualType, &format, &count, &after, &data)
            == Success
        && data && format == 8) {
        result = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
        found = true;
    }
    if (data)
        XFree(data);
    if (!found) {
        // WM_NAME, the older property, is not declared as UTF-8, so it is decoded by the locale.
        char *name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            result = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return result;
}

WindowInfo X11WindowSystem::describe(unsigned long window, QString *instance)
{
    WindowInfo info;
    info.id = window;
    const auto pid = windowProperty(window, "_NET_WM_PID", XA_CARDINAL);
    // 0 stands for a window that does not state its process; application gives up on such a
    // window.
    info.pid = pid.isEmpty() ? 0 : qint64(pid.first());
    info.title = title(window);
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(m_display, window, &hint)) {
        // The class is preferred and the instance fills in for it: WM_CLASS "xterm", "XTerm" gives
        // bundleId "XTerm" and instance "xterm". Both strings are copied before they are freed
        // below.
        info.bundleId = QString::fromLocal8Bit(hint.res_class ? hint.res_class : hint.res_name);
        if (instance && hint.res_name)
            *instance = QString::fromLocal8Bit(hint.res_name);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    return info;
}

quint64 X11WindowSystem::focusedWindow()
{
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return 0;
    // The property passes through 0 between activations; 0 means no answer yet.
    const auto active = windowProperty(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.isEmpty() ? 0 : active.first();
}

std::optional<RunningApplication> X11WindowSystem::frontmostApplication()
{
    std::lock_guard lock(m_mutex);
    quint64 window = focusedWindow();
    if (!window)
        return std::nullopt;
    RunningApplication app = application(window);
    // application returns an empty value for a window without a pid, which must not pass for a
    // real program.
    if (!app.pid)
        return std::nullopt;
    return app;
}

namespace {
// The file name of the program a process runs, else its short name.
QString programOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    // The link of another user's process usually cannot be read, while comm can. The kernel cuts
    // comm to 15 characters, so the full file name is tried first.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.read(64)).trimmed() : QString();
}
} // namespace

RunningApplication X11WindowSystem::application(unsigned long window)
{
    QString instance;
    const WindowInfo info = describe(window, &instance);
    if (!info.pid)
        return {};
    // The desktop entries get three clues to match: class, instance and program file name. With no
    // match the class itself serves as the name.
    const QString name = m_desktopEntries.applicationNameForWindow(info.bundleId, instance, programOf(info.pid));
    return RunningApplication{info.pid, info.bundleId, name.isEmpty() ? info.bundleId : name};
}

std::optional<RunningApplication> X11WindowSystem::runningApplication(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    // windowList runs front to back, so a process with several windows is described by its topmost
    // one.
    for (const WindowInfo &w : windowList())
        if (w.pid == pid)
            return application(w.id);
    return std::nullopt;
}

QString X11WindowSystem::windowTitle(quint64 window)
{
    std::lock_guard lock(m_mutex);
    return m_display && window ? title(window) : QString();
}

QList<WindowInfo> X11WindowSystem::windowList()
{
    std::lock_guard lock(m_mutex);
    QList<WindowInfo> out;
    if (!m_display)
        return out;
    const auto stacking = windowProperty(DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // Stacking order is bottom to top; callers want front to back.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        out.append(describe(*it));
    return out;
}

void X11WindowSystem::requestActivation(unsigned long window)
{
    // Told before the message goes out, so that the watch already knows of the request when the
    // active window changes.
    m_activeWatch.activationRequested(window);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2; // source: pager, so focus-stealing prevention lets it through
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XRaiseWindow(m_display, window);
    // No reply is awaited here, so without the flush the requests could stay in Xlib's output
    // buffer.
    XFlush(m_display);
}

// True means that a window of the process was found and asked to come forward; the window manager
// still decides whether it does.
bool X11WindowSystem::activateApplication(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    for (const WindowInfo &w : windowList()) {
        if (w.pid == pid) {
            requestActivation(w.id);
            return true;
        }
    }
    return false;
}

bool X11WindowSystem::raiseWindow(quint64 window)
{
    std::lock_guard lock(m_mutex);
    if (!m_display || !window)
        return false;
    // The id is looked up among the managed windows first, so one that has been closed since gives
    // false instead of a request.
    for (const WindowInfo &w : windowList()) {
        if (w.id == window) {
            requestActivation(w.id);
            return true;
        }
    }
    return false;
}

std::optional<quint64> X11WindowSystem::windowBeforeOwnActivation(quint32 inputTime)
{
    // Answered by the watch alone, hence neither the lock nor a display check.
    return m_activeWatch.windowBeforeOwnActivation(inputTime);
}

bool X11WindowSystem::showOnAllDesktops(quint64 window)
{
    std::lock_guard lock(m_mutex);
    if (!m_display || !window)
        return false;
    // One layout serves both messages. _NET_WM_DESKTOP has its source in l[1]; _NET_WM_STATE has
    // the action in l[0], the state in l[1], no second state in l[2] and its source in l[3]. The 2
    // names a pager as the source, as in requestActivation.
    auto send = [this, window](const char *type, long l0, long l1) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(m_display, type, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = l0;
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = 0;
        ev.xclient.data.l[3] = 2;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    };
    // 0xFFFFFFFF is the EWMH desktop number for all desktops.
    send("_NET_WM_DESKTOP", long(0xFFFFFFFF), 2);
    send("_NET_WM_STATE", 1 /* add */, long(XInternAtom(m_display, "_NET_WM_STATE_STICKY", False)));
    XFlush(m_display);
    return true;
}
