// A clipboard manager as the ICCCM describes one, for desktop tests: it owns the CLIPBOARD_MANAGER
// selection, and when the program that owns the clipboard asks it to SAVE_TARGETS (as it quits), it
// reads every target of the clipboard, takes the clipboard and serves what it read from then on.
// Lines on standard output:
//   READY                    once it owns CLIPBOARD_MANAGER
//   SAVED <target> <target>… after a SAVE_TARGETS, with the targets it kept
//   REFUSED <why>            after a SAVE_TARGETS it could not carry out
// It exits when its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Data {
    Atom type = None;
    int format = 8;
    unsigned long items = 0;
    std::vector<unsigned char> bytes; // as Xlib hands them (format 32: longs)
};

struct Manager {
    Display *display = nullptr;
    Window window = None;
    Atom clipboardManager = None, saveTargets = None, targets = None, multiple = None, timestamp = None,
         clipboard = None, incr = None, manager = None, transfer = None;
    std::map<Atom, Data> saved;
    bool ownsClipboard = false;
};

Atom atom(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

Time serverTime(Manager &m)
{
    // A property change comes back with the server's time.
    XChangeProperty(m.display, m.window, m.transfer, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(m.display, m.window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

size_t bytesOf(int format, unsigned long items)
{
    return items * (format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long));
}

// Converts the clipboard to a target into our window's property and reads it; false when the owner
// refused, did not answer within three seconds, or answers in pieces (INCR, not needed here).
bool convert(Manager &m, Atom target, Data *out)
{
    XConvertSelection(m.display, m.clipboard, target, m.transfer, m.window, CurrentTime);
    XFlush(m.display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    XEvent event;
    while (!XCheckTypedWindowEvent(m.display, m.window, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd fd{ConnectionNumber(m.display), POLLIN, 0};
        poll(&fd, 1, 20);
        XEventsQueued(m.display, QueuedAfterReading);
    }
    if (event.xselection.property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *bytes = nullptr;
    if (XGetWindowProperty(m.display, m.window, m.transfer, 0, 1L << 24, True, AnyPropertyType, &type, &format,
            &items, &after, &bytes) != Success)
        return false;
    const bool whole = type != m.incr && type != None && after == 0;
    if (whole) {
        out->type = type;
        out->format = format;
        out->items = items;
        out->bytes.assign(bytes, bytes + bytesOf(format, items));
    }
    if (bytes)
        XFree(bytes);
    return whole;
}

void answer(Manager &m, const XSelectionRequestEvent &request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = m.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(m.display, request.requestor, False, NoEventMask, &reply);
    XFlush(m.display);
}

void answerAtoms(Manager &m, const XSelectionRequestEvent &request, Atom property, const std::vector<Atom> &atoms)
{
    std::vector<long> values(atoms.begin(), atoms.end());
    XChangeProperty(m.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(values.data()), int(values.size()));
    answer(m, request, property);
}

void save(Manager &m, const XSelectionRequestEvent &request, Atom property)
{
    Data list;
    if (!convert(m, m.targets, &list) || list.type != XA_ATOM) {
        std::printf("REFUSED the clipboard's owner gave no targets\n");
        std::fflush(stdout);
        answer(m, request, None);
        return;
    }
    const auto *atoms = reinterpret_cast<const long *>(list.bytes.data());
    std::map<Atom, Data> kept;
    for (unsigned long i = 0; i < list.items; ++i) {
        const Atom target = Atom(atoms[i]);
        if (target == m.targets || target == m.multiple || target == m.timestamp || target == m.saveTargets)
            continue;
        Data data;
        if (convert(m, target, &data))
            kept[target] = std::move(data);
    }
    m.saved = std::move(kept);
    XSetSelectionOwner(m.display, m.clipboard, m.window, CurrentTime);
    m.ownsClipboard = XGetSelectionOwner(m.display, m.clipboard) == m.window;
    answer(m, request, property);
    std::printf("SAVED");
    for (const auto &[target, data] : m.saved) {
        char *name = XGetAtomName(m.display, target);
        std::printf(" %s", name);
        XFree(name);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void serve(Manager &m, const XSelectionRequestEvent &request)
{
    // Obsolete requestors name no property: the target is the property then.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.selection == m.clipboardManager) {
        if (request.target == m.saveTargets)
            save(m, request, property);
        else if (request.target == m.targets)
            answerAtoms(m, request, property, {m.targets, m.saveTargets});
        else
            answer(m, request, None);
        return;
    }
    if (request.selection != m.clipboard || !m.ownsClipboard) {
        answer(m, request, None);
        return;
    }
    if (request.target == m.targets) {
        std::vector<Atom> offered{m.targets};
        for (const auto &[target, data] : m.saved)
            offered.push_back(target);
        answerAtoms(m, request, property, offered);
        return;
    }
    const auto it = m.saved.find(request.target);
    if (it == m.saved.end()) {
        answer(m, request, None);
        return;
    }
    const Data &data = it->second;
    XChangeProperty(m.display, request.requestor, property, data.type, data.format, PropModeReplace,
        data.bytes.data(), int(data.items));
    answer(m, request, property);
}

} // namespace

int main()
{
    Manager m;
    m.display = XOpenDisplay(nullptr);
    if (!m.display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    m.clipboardManager = atom(m.display, "CLIPBOARD_MANAGER");
    m.saveTargets = atom(m.display, "SAVE_TARGETS");
    m.targets = atom(m.display, "TARGETS");
    m.multiple = atom(m.display, "MULTIPLE");
    m.timestamp = atom(m.display, "TIMESTAMP");
    m.clipboard = atom(m.display, "CLIPBOARD");
    m.incr = atom(m.display, "INCR");
    m.manager = atom(m.display, "MANAGER");
    m.transfer = atom(m.display, "QUOVELL_TEST_MANAGER_TRANSFER");
    const Window root = DefaultRootWindow(m.display);
    m.window = XCreateSimpleWindow(m.display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m.display, m.window, PropertyChangeMask);

    const Time now = serverTime(m);
    XSetSelectionOwner(m.display, m.clipboardManager, m.window, now);
    if (XGetSelectionOwner(m.display, m.clipboardManager) != m.window) {
        std::fprintf(stderr, "another clipboard manager runs\n");
        return 1;
    }
    // Clients that wait for a manager hear of it, as the ICCCM asks of a manager selection's owner.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = m.manager;
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = long(now);
    announce.xclient.data.l[1] = long(m.clipboardManager);
    announce.xclient.data.l[2] = long(m.window);
    XSendEvent(m.display, root, False, StructureNotifyMask, &announce);
    XFlush(m.display);
    std::printf("READY\n");
    std::fflush(stdout);

    for (;;) {
        while (XPending(m.display) > 0) {
            XEvent event;
            XNextEvent(m.display, &event);
            if (event.type == SelectionRequest)
                serve(m, event.xselectionrequest);
            else if (event.type == SelectionClear && event.xselectionclear.selection == m.clipboard)
                m.ownsClipboard = false;
        }
        pollfd fds[2] = {{ConnectionNumber(m.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XCloseDisplay(m.display);
    return 0;
}
