#include "platform/X11Selections.h"

#include "core/Logger.h"
#include "core/Scheduler.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace {
// A paste is read by a handful of programs at most; more are not told apart.
constexpr qsizetype keptReaders = 16;
} // namespace

X11Selections *X11Selections::shared()
{
    static X11Selections *watch = [] {
        auto *made = new X11Selections;
        if (made->open())
            return made;
        delete made;
        return static_cast<X11Selections *>(nullptr);
    }();
    return watch;
}

X11Selections::~X11Selections()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11Selections::open()
{
    const auto fail = [](const QString &why) {
        Logger::shared().log(QStringLiteral("Clipboard"), LogLevel::warning,
            "⚠️ The clipboard's owners and readers cannot be followed: " + why);
        return false;
    };
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return fail(QStringLiteral("not an X11 session"));
    const xcb_setup_t *setup = xcb_get_setup(x11->connection());
    m_resourceMask = setup->resource_id_mask;
    m_ownClient = setup->resource_id_base & ~m_resourceMask;
    m_display = XOpenDisplay(x11->display() ? XDisplayString(x11->display()) : nullptr);
    if (!m_display)
        return fail(QStringLiteral("no X display"));
    int error = 0;
    if (!XFixesQueryExtension(m_display, &m_fixesEvent, &error))
        return fail(QStringLiteral("the X server has no XFixes extension"));
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    m_atoms[0] = XInternAtom(m_display, "CLIPBOARD", False);
    m_atoms[1] = XA_PRIMARY;
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_timestamp = XInternAtom(m_display, "TIMESTAMP", False);
    for (const unsigned long atom : m_atoms)
        XFixesSelectSelectionInput(m_display, m_window, atom,
            XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                | XFixesSelectionClientCloseNotifyMask);
    XSync(m_display, False);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
    readEvents();
    return true;
}

int X11Selections::index(unsigned long atom) const
{
    return atom == m_atoms[0] ? 0 : atom == m_atoms[1] ? 1 : -1;
}

void X11Selections::readEvents()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != m_fixesEvent + XFixesSelectionNotify)
            continue;
        const auto &notify = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        const int i = index(notify.selection);
        if (i < 0)
            continue;
        ++m_order;
        // An owner that went away, or a clear, is nobody's copy.
        if (notify.subtype != XFixesSetSelectionOwnerNotify || notify.owner == None)
            continue;
        if (clientOf(notify.owner) == m_ownClient)
            m_state[i].lastOwn = m_order;
        else
            m_state[i].lastForeign = m_order;
    }
}

void X11Selections::catchUp()
{
    // The display answers the round trip after every event it sent before it.
    XSync(m_display, False);
    readEvents();
}

Clipboard::Moment X11Selections::moment()
{
    catchUp();
    return m_order;
}

bool X11Selections::takenSince(Clipboard::Moment since, Selection which)
{
    catchUp();
    return m_state[int(which)].lastForeign > since;
}

bool X11Selections::takenSinceOwnWrite(Selection which)
{
    catchUp();
    const State &s = m_state[int(which)];
    return s.lastForeign > s.lastOwn;
}

void X11Selections::ownWrite(Selection which)
{
    m_state[int(which)].readers.clear();
}

bool X11Selections::readBy(Selection which, quint64 window) const
{
    return lastReadAt(which, window).has_value();
}

std::optional<double> X11Selections::lastReadAt(Selection which, quint64 window) const
{
    std::optional<double> last;
    for (const State::Reader &reader : m_state[int(which)].readers)
        if ((window == 0 || reader.client == clientOf(window)) && (!last || reader.lastReadAt > *last))
            last = reader.lastReadAt;
    return last;
}

bool X11Selections::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    const int i = index(request->selection);
    // Asking which formats there are reads nothing.
    if (i < 0 || request->target == m_targets || request->target == m_timestamp)
        return false;
    const quint32 client = clientOf(request->requestor);
    if (client == m_ownClient)
        return false;
    QList<State::Reader> &readers = m_state[i].readers;
    const double now = Scheduler::shared().uptime();
    const auto known = std::find_if(readers.begin(), readers.end(), [client](const State::Reader &r) { return r.client == client; });
    if (known != readers.end())
        known->lastReadAt = now;
    else if (readers.size() < keptReaders)
        readers.append({client, now});
    // The toolkit answers it as ever.
    return false;
}
