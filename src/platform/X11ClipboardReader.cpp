/*
 * Fetches selection data as a plain X client: it asks the owner to convert the selection, waits
 * for the answer and collects the bytes from a property on its own hidden window. The list of
 * offered formats is fetched first, then each wanted format found in it, one after another through
 * the same property. Each wait is bounded by a time-out per answer and by one deadline for the
 * whole read. Running out of time or past the cap gives up the whole read, including formats
 * already fetched.
 */
#include "platform/X11ClipboardReader.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <functional>

namespace {

// What the helpers share during one read; read() fills it and keeps ownership of the display. The
// deadline must be set before the first wait, since a default QDeadlineTimer has already expired.
struct Session {
    Display *display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom property = 0;
    Atom incr = 0;
    X11ClipboardReader::Limits limits;
    QDeadlineTimer whole; // of the read
};

// The next event the predicate accepts, within the time-out and what is left of the whole read.
bool waitFor(const Session &s, const std::function<bool(const XEvent &)> &accept, XEvent *out)
{
    if (s.whole.hasExpired())
        return false;
    // The earlier of the two deadlines counts: with 2000 ms per answer but 700 ms left of the
    // whole, this wait ends after 700 ms.
    const QDeadlineTimer deadline = std::min(QDeadlineTimer(s.limits.timeoutMs), s.whole);
    for (;;) {
        // Events that the predicate turns down are dropped for good. The queue is emptied before
        // polling, because Xlib may already have read events off the socket, and poll would not
        // report those.
        while (XPending(s.display) > 0) {
            XNextEvent(s.display, out);
            if (accept(*out))
                return true;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(s.display), POLLIN, 0};
        poll(&fd, 1, int(std::min<qint64>(left, 100)));
    }
}

// The whole property, removed once read; nullopt past the cap.
std::optional<QByteArray> takeProperty(const Session &s, Atom *type, int *format)
{
    QByteArray bytes;
    long offset = 0;
    for (;;) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(s.display, s.window, s.property, offset, 1 << 20, False, AnyPropertyType, &actualType,
                &actualFormat, &items, &after, &data)
            != Success)
            return std::nullopt;
        *type = actualType;
        *format = actualFormat;
        // Format 32 comes as longs in memory.
        const qsizetype unit = actualFormat == 32 ? qsizetype(sizeof(long)) : actualFormat / 8;
        if (data) {
            bytes.append(reinterpret_cast<const char *>(data), qsizetype(items) * unit);
            XFree(data);
        }
        // Offsets count 4-byte units whatever the format. For 6 MiB of text the first request
        // returns 4 MiB, the offset becomes 1048576 and the second request fetches the remaining 2
        // MiB.
        offset += long(qsizetype(items) * (actualFormat == 0 ? 1 : actualFormat / 8) / 4);
        if (bytes.size() > s.limits.cap)
            return std::nullopt;
        if (after == 0)
            break;
    }
    // The deletion is also a signal: in an incremental transfer it tells the owner to write the
    // next piece.
    XDeleteProperty(s.display, s.window, s.property);
    XFlush(s.display);
    return bytes;
}

// The clipboard converted to target, following an incremental transfer.
std::optional<QByteArray> fetch(const Session &s, Atom target, Atom *type, int *format)
{
    // Clears what an earlier fetch may have left, so that the answer is not mixed up with old
    // data.
    XDeleteProperty(s.display, s.window, s.property);
    XConvertSelection(s.display, s.clipboard, target, s.property, s.window, CurrentTime);
    XFlush(s.display);
    XEvent event;
    if (!waitFor(s, [&](const XEvent &e) { return e.type == SelectionNotify && e.xselection.requestor == s.window; },
            &event))
        return std::nullopt;
    // The owner refused this format. That counts as empty data rather than as a failure, so the
    // read goes on.
    if (event.xselection.property == None)
        return QByteArray();
    std::optional<QByteArray> first = takeProperty(s, type, format);
    if (!first || *type != s.incr)
        return first;
    // Deleting the property (done) asks for the first piece; an empty piece ends the transfer.
    QByteArray whole;
    for (;;) {
        if (!waitFor(s,
                [&](const XEvent &e) {
                    // The deletions made here raise PropertyNotify too, with another state, and
                    // must not be taken for a new piece.
                    return e.type == PropertyNotify && e.xproperty.atom == s.property
                        && e.xproperty.state == PropertyNewValue;
                },
                &event))
            return std::nullopt;
        const std::optional<QByteArray> piece = takeProperty(s, type, format);
        if (!piece)
            return std::nullopt;
        if (piece->isEmpty())
            return whole;
        whole += *piece;
        // Each piece was held to the cap by itself; this holds their sum to it.
        if (whole.size() > s.limits.cap)
            return std::nullopt;
    }
}

} // namespace

namespace X11ClipboardReader {

std::optional<Clipboard::Contents> read(const QStringList &wanted, Limits limits, Selection selection)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    // Closing the connection also destroys the window and its property, so the returns below need
    // no clean-up of their own.
    auto close = qScopeGuard([display] { XCloseDisplay(display); });
    Session s;
    s.display = display;
    s.limits = limits;
    s.whole = QDeadlineTimer(limits.totalMs);
    s.window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask no PropertyNotify would arrive, and an incremental transfer would run into
    // its time-out.
    XSelectInput(display, s.window, PropertyChangeMask);
    s.clipboard = selection == Selection::primary ? XA_PRIMARY : XInternAtom(display, "CLIPBOARD", False);
    s.property = XInternAtom(display, "QUOVELL_CLIPBOARD", False);
    s.incr = XInternAtom(display, "INCR", False);
    if (XGetSelectionOwner(display, s.clipboard) == None)
        return Clipboard::Contents{};

    Atom type = None;
    int format = 0;
    const std::optional<QByteArray> offered = fetch(s, XInternAtom(display, "TARGETS", False), &type, &format);
    if (!offered)
        return std::nullopt;
    QList<Atom> targets;
    // Format 32 arrives as longs, so where a long has 8 bytes, 24 bytes make 3 atoms. If the owner
    // refused the list, format is still 0 and no target is found.
    if (format == 32)
        for (qsizetype i = 0; i + qsizetype(sizeof(long)) <= offered->size(); i += sizeof(long))
            targets.append(Atom(*reinterpret_cast<const long *>(offered->constData() + i)));

    Clipboard::Contents contents;
    for (const QString &mime : wanted) {
        const QByteArray name = mime == QLatin1String("text/plain") ? QByteArrayLiteral("UTF8_STRING") : mime.toUtf8();
        const Atom target = XInternAtom(display, name.constData(), False);
        // A format that is not on offer is left out of the result, unlike one that is offered but
        // refused, which is entered with empty data.
        if (!targets.contains(target))
            continue;
        const std::optional<QByteArray> data = fetch(s, target, &type, &format);
        if (!data)
            return std::nullopt;
        contents.insert(mime, *data);
    }
    return contents;
}

} // namespace X11ClipboardReader
