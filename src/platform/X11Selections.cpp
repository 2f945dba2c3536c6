#include "platform/X11Selections.h"

#include "core/Logger.h"
#include "core/Scheduler.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <iterator>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace {
// A paste is read by a handful of programs at most; more are not told apart.
constexpr qsizetype keptReaders = 16;
// Owner changes remembered per selection: an application gets to its paste key within a few of them.
constexpr qsizetype keptHolders = 16;

// The display's times are milliseconds that wrap around: a is after b.
bool after(unsigned long a, unsigned long b)
{
    return qint32(quint32(a) - quint32(b)) > 0;
}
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
    m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);
    m_text = XInternAtom(m_display, "TEXT", False);
    m_plainUtf8 = XInternAtom(m_display, "text/plain;charset=utf-8", False);
    m_plain = XInternAtom(m_display, "text/plain", False);
    m_hint = XInternAtom(m_display, Clipboard::transientHintFormat, False);
    m_connection = x11->connection();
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
        State &s = m_state[i];
        // An owner that went away, or a clear, is nobody's copy.
        const bool someone = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
        const bool own = someone && clientOf(notify.owner) == m_ownClient;
        s.holders.append({notify.timestamp, m_order, own, {}});
        if (s.holders.size() > keptHolders)
            s.holders.removeFirst();
        if (!someone)
            continue;
        if (own) {
            s.lastOwn = m_order;
            ++s.ownChanges;
        } else {
            s.lastForeign = m_order;
        }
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
    catchUp();
    State &s = m_state[int(which)];
    s.readers.clear();
    s.ownChangesAtWrite = s.ownChanges;
}

void X11Selections::written(Selection which, std::optional<Offer> offer)
{
    // The toolkit's write has reached the display (it asks who owns it after setting it).
    catchUp();
    State &s = m_state[int(which)];
    const auto kept = offer ? std::make_shared<Offer>(std::move(*offer)) : nullptr;
    if (kept && kept->revises)
        for (State::Holder &h : s.holders)
            if (h.own && h.offer && h.order > *kept->revises)
                h.offer = kept;
    // Refused by the display (another program's copy is newer than the toolkit's time): nothing
    // of this program's is there.
    if (s.ownChanges == s.ownChangesAtWrite)
        return;
    for (auto h = s.holders.rbegin(); h != s.holders.rend(); ++h)
        if (h->own) {
            h->offer = kept;
            break;
        }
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
    if (i < 0)
        return false;
    const quint32 client = clientOf(request->requestor);
    if (client == m_ownClient)
        return false;
    // Asking which formats there are reads nothing.
    if (request->target != m_targets && request->target != m_timestamp)
        countRead(i, client);
    return answerOlderRequest(i, *request);
}

void X11Selections::countRead(int i, quint32 client)
{
    QList<State::Reader> &readers = m_state[i].readers;
    const double now = Scheduler::shared().uptime();
    const auto known = std::find_if(readers.begin(), readers.end(), [client](const State::Reader &r) { return r.client == client; });
    if (known != readers.end())
        known->lastReadAt = now;
    else if (readers.size() < keptReaders)
        readers.append({client, now});
}

bool X11Selections::answerOlderRequest(int i, const xcb_selection_request_event_t &request)
{
    if (request.time == XCB_CURRENT_TIME)
        return false;
    catchUp();
    const QList<State::Holder> &holders = m_state[i].holders;
    if (holders.isEmpty() || !holders.last().own)
        return false;
    // Who held it when the request was made: the latest change at or before its time.
    qsizetype at = holders.size() - 1;
    while (at >= 0 && after(holders[at].since, request.time))
        --at;
    // The latest write, or before anything remembered: the toolkit answers (or refuses) it.
    if (at < 0 || at == holders.size() - 1)
        return false;
    const State::Holder &then = holders[at];
    // Another program's copy was there: the toolkit refuses it as too old, or serves what is there now.
    if (!then.own)
        return false;
    xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    if (!then.offer) {
        // This program's copy for the user was there (one given back, an answer left for the user):
        // no text put there to be pasted later is served for it.
        reply(request, XCB_NONE);
        return true;
    }
    const Offer &offer = *then.offer;
    const QByteArray text = !offer.offered || offer.offered() ? offer.utf8 : QByteArray();
    const auto put = [&](xcb_atom_t type, quint8 format, quint32 units, const void *data) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, format, units, data);
    };
    // What does not fit in one request is left to the toolkit (it sends that in increments).
    const quint64 fits = quint64(xcb_get_maximum_request_length(m_connection)) * 4 - 100;
    if (quint64(text.size()) > fits)
        return false;
    const xcb_atom_t target = request.target;
    if (target == m_targets) {
        const xcb_atom_t targets[] = {xcb_atom_t(m_targets), xcb_atom_t(m_timestamp), xcb_atom_t(m_utf8String),
            xcb_atom_t(m_plainUtf8), xcb_atom_t(m_plain), XCB_ATOM_STRING, xcb_atom_t(m_text), xcb_atom_t(m_hint)};
        put(XCB_ATOM_ATOM, 32, std::size(targets), targets);
    } else if (target == m_timestamp) {
        const quint32 since = quint32(then.since);
        put(XCB_ATOM_INTEGER, 32, 1, &since);
    } else if (target == m_utf8String || target == m_text) {
        put(xcb_atom_t(m_utf8String), 8, quint32(text.size()), text.constData());
    } else if (target == m_plainUtf8 || target == m_plain) {
        put(target, 8, quint32(text.size()), text.constData());
    } else if (target == XCB_ATOM_STRING) {
        const QByteArray latin1 = QString::fromUtf8(text).toLatin1();
        put(XCB_ATOM_STRING, 8, quint32(latin1.size()), latin1.constData());
    } else if (target == m_hint) {
        put(target, 8, quint32(qstrlen(Clipboard::transientHintValue)), Clipboard::transientHintValue);
    } else {
        property = XCB_NONE;
    }
    reply(request, property);
    return true;
}

void X11Selections::reply(const xcb_selection_request_event_t &request, unsigned long property)
{
    // Events are sent as 32 bytes.
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event{};
    event.notify.response_type = XCB_SELECTION_NOTIFY;
    event.notify.time = request.time;
    event.notify.requestor = request.requestor;
    event.notify.selection = request.selection;
    event.notify.target = request.target;
    event.notify.property = xcb_atom_t(property);
    xcb_send_event(m_connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_flush(m_connection);
}
