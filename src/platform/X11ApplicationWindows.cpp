/*
 * Finds other programs' top-level windows and acts on them through the root window. Queries read a
 * property of the root for window ids and turn each id into a record of title, class and pid
 * through further property reads on that window. Activating and closing change nothing directly:
 * both become a client message to the root, which the window manager acts on. Key taps go another
 * way, as XTest events on the same connection. Public calls on a connection that failed to open
 * return empty or false.
 */
#include "platform/X11ApplicationWindows.h"

#include "platform/XTestSyntheticInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// The header holds the connection as a void pointer, so Xlib's types and macros stay out of the
// files that include it.
Display *dpy(void *d) { return static_cast<Display *>(d); }

// Reads a window property as raw items; empty when absent.
QList<unsigned long> cardinalList(Display *d, ::Window w, const char *prop, Atom type)
{
    // The length of 4096 counts 32-bit units, so it is also the largest number of items returned.
    // A property of another type than asked for gives a count of 0 and so an empty list.
    Atom actualType;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, prop, False), 0, 4096, False, type, &actualType, &format,
                           &count, &after, &data) == Success && data && format == 32) {
        const long *items = reinterpret_cast<const long *>(data); // format-32 data is long[]
        for (unsigned long i = 0; i < count; ++i)
            out << static_cast<unsigned long>(items[i]);
    }
    // Freed outside the condition above, since Xlib can also allocate data when the format is not
    // the expected one.
    if (data)
        XFree(data);
    return out;
}

// Asks for up to 65536 units of 4 bytes, that is 256 KiB of text. An absent property, or one of
// another type, gives an empty string, which describe() takes as its cue to try the older name.
QString utf8Property(Display *d, ::Window w, const char *prop)
{
    Atom actualType;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString out;
    if (XGetWindowProperty(d, w, XInternAtom(d, prop, False), 0, 65536, False,
                           XInternAtom(d, "UTF8_STRING", False), &actualType, &format, &count, &after,
                           &data) == Success && data && format == 8)
        out = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    if (data)
        XFree(data);
    return out;
}

} // namespace

X11ApplicationWindows::X11ApplicationWindows()
    : m_display(XOpenDisplay(nullptr))
{
}

X11ApplicationWindows::~X11ApplicationWindows()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

// Needs an open connection and does not check for it: clientWindows() and activeWindow() do so
// before calling. What a window does not state keeps its default, such as a pid of 0.
X11ApplicationWindows::Window X11ApplicationWindows::describe(unsigned long window)
{
    Display *d = dpy(m_display);
    Window w;
    w.id = window;
    w.title = utf8Property(d, window, "_NET_WM_NAME");
    if (w.title.isEmpty()) { // xterm and friends only set WM_NAME
        char *name = nullptr;
        if (XFetchName(d, window, &name) && name) {
            w.title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    // Xlib allocates both strings, and they are the caller's to free once the call reports
    // success.
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, window, &hint)) {
        w.wmInstance = QString::fromLocal8Bit(hint.res_name);
        w.wmClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    const auto pid = cardinalList(d, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.isEmpty())
        w.pid = static_cast<qint64>(pid.first());
    return w;
}

QList<X11ApplicationWindows::Window> X11ApplicationWindows::clientWindows()
{
    QList<Window> out;
    if (!m_display)
        return out;
    Display *d = dpy(m_display);
    for (unsigned long w : cardinalList(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        out << describe(w);
    return out;
}

std::optional<X11ApplicationWindows::Window> X11ApplicationWindows::activeWindow()
{
    if (!m_display)
        return std::nullopt;
    Display *d = dpy(m_display);
    const auto active = cardinalList(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.isEmpty() || active.first() == 0) // 0 between two activations
        return std::nullopt;
    return describe(active.first());
}

// The event goes to the root while its window field names the target; the two substructure masks
// are what bring it to the window manager. True means that the message was sent, not that the
// manager did what it asks.
bool X11ApplicationWindows::sendClientMessage(unsigned long window, const char *type, long data0, long data1)
{
    if (!m_display || window == 0)
        return false;
    Display *d = dpy(m_display);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = data0;
    ev.xclient.data.l[1] = data1;
    const Status st = XSendEvent(d, DefaultRootWindow(d), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
    return st != 0;
}

bool X11ApplicationWindows::activate(unsigned long window)
{
    // Source indication 2: a pager-like request, which window managers honour without focus
    // stealing prevention.
    return sendClientMessage(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

bool X11ApplicationWindows::close(unsigned long window)
{
    // The order is the reverse of the activation message: here the time comes first and the source
    // indication second.
    return sendClientMessage(window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

bool X11ApplicationWindows::tapKey(quint32 keysym, const QList<quint32> &heldKeysyms)
{
    if (!m_display)
        return false;
    Display *d = dpy(m_display);
    int ev, err, major, minor;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor))
        return false;
    // Keycode 0 stands for no key, so a keysym that the current keyboard layout lacks ends the tap
    // before anything is pressed.
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(d, keysym);
    if (code == 0)
        return false;
    // The modifiers the shortcut is pressed with (X modifier masks), by their keys.
    XModifierKeymap *map = XGetModifierMapping(d);
    // The map is a table of 8 rows, one per modifier, each max_keypermod wide. With a width of 4,
    // a key found at index 9 is in row 2 and gets the mask 1 << 2 = 4, which is ControlMask. A key
    // in no row gets 0.
    auto modifierOf = [map](KeyCode c) {
        unsigned int m = 0;
        if (map)
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int i = 0; i < map->max_keypermod; ++i)
                    if (map->modifiermap[modifier * map->max_keypermod + i] == c)
                        m |= 1u << modifier;
        return m;
    };
    QList<std::pair<KeyCode, unsigned int>> with;
    unsigned int shortcut = 0;
    for (quint32 sym : heldKeysyms) {
        if (const KeyCode c = XKeysymToKeycode(d, sym)) {
            with << std::pair{c, modifierOf(c)};
            shortcut |= with.last().second;
        }
    }
    if (map)
        XFreeModifiermap(map);
    // As a paste's keys: every event is told to the key tap beforehand (the user's held trigger
    // is not let go of by the program's own release), a held modifier outside the shortcut is let
    // go of, and one the user holds that the shortcut has anyway is neither pressed nor released.
    const unsigned int held = XTestSyntheticInput::letGoOfModifiersBut(d, shortcut);
    QList<KeyCode> pressed;
    bool ok = true;
    for (const auto &[c, modifiers] : std::as_const(with)) {
        // With a held mask of 4, a key of mask 4 is skipped, as 4 & 4 == 4. A key that is no
        // modifier has mask 0 and is pressed regardless.
        if (modifiers && (held & modifiers) == modifiers)
            continue;
        ok = ok && XTestSyntheticInput::postKey(d, c, true);
        // Noted even when the press failed, so that the loop below releases it anyway. After a
        // failure the short circuit stops further presses.
        pressed << c;
    }
    ok = ok && XTestSyntheticInput::postKey(d, code, true) && XTestSyntheticInput::postKey(d, code, false, 30);
    // Released in reverse order of pressing, whatever ok says, so that no modifier stays down
    // after a failed tap.
    for (auto it = pressed.crbegin(); it != pressed.crend(); ++it)
        XTestSyntheticInput::postKey(d, *it, false);
    XSync(d, False);
    return ok;
}
