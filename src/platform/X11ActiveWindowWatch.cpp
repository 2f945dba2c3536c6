#include "platform/X11ActiveWindowWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Whether request serial a was sent before b (serials wrap like any counter).
bool sentBefore(unsigned long a, unsigned long b)
{
    return long(a - b) < 0;
}

} // namespace

X11ActiveWindowWatch::X11ActiveWindowWatch()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    m_root = DefaultRootWindow(m_display);
    m_activeAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    // Watched before the first read, so that no change in between goes unseen.
    XSelectInput(m_display, m_root, PropertyChangeMask);
    const unsigned long read = NextRequest(m_display);
    const unsigned long focused = readActive();
    m_history = FocusHistory(focused);
    collect();
    // The changes made before the read are in the value read.
    while (!m_waiting.isEmpty() && sentBefore(m_waiting.first().serial, read))
        m_waiting.removeFirst();
    if (pipe2(m_wake, O_CLOEXEC) == 0)
        m_reader = std::thread([this] { run(); });
}

X11ActiveWindowWatch::~X11ActiveWindowWatch()
{
    if (m_reader.joinable()) {
        const char stop = 0;
        while (write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        // Xlib ends the process from the thread that finds the server gone, which may be the reader.
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11ActiveWindowWatch::readActive()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(m_display, m_root, m_activeAtom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
            &data)
            == Success
        && data && format == 32 && count == 1)
        window = reinterpret_cast<unsigned long *>(data)[0]; // format-32 data is long[]
    if (data)
        XFree(data);
    return window;
}

void X11ActiveWindowWatch::collect()
{
    while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == m_root && ev.xproperty.atom == m_activeAtom)
            m_waiting.append(Waiting{quint32(ev.xproperty.time), ev.xproperty.serial});
    }
}

void X11ActiveWindowWatch::drain()
{
    // A change tells its time, not the window: the property is read after it. The value read is
    // that of the last change the server made before the read (an event carries the serial of the
    // last request of ours the server had taken); changes before that one were passed over.
    for (;;) {
        collect();
        if (m_waiting.isEmpty())
            return;
        const unsigned long read = NextRequest(m_display);
        const unsigned long window = readActive();
        collect();
        qsizetype before = 0;
        while (before < m_waiting.size() && sentBefore(m_waiting.at(before).serial, read))
            ++before;
        if (before > 0)
            m_history.changed(m_waiting.at(before - 1).time, window);
        m_waiting.remove(0, before);
    }
}

void X11ActiveWindowWatch::catchUp()
{
    // Every change the server made until now is sent before the answer to this.
    XSync(m_display, False);
    drain();
}

void X11ActiveWindowWatch::run()
{
    pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return;
        std::lock_guard lock(m_mutex);
        drain();
    }
}

void X11ActiveWindowWatch::activationRequested(unsigned long window)
{
    if (!m_display)
        return;
    std::lock_guard lock(m_mutex);
    // Whatever changed before the request is taken in first: only what follows it can be its answer.
    catchUp();
    m_history.activationRequested(window);
}

std::optional<quint64> X11ActiveWindowWatch::windowBeforeOwnActivation(quint32 time)
{
    if (!m_display || !time)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    catchUp();
    return m_history.windowBeforeOwnActivation(time);
}
