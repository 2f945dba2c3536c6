#include "platform/ClipboardHandOver.h"

#include "core/Logger.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE for a name no program ever used.
xcb_atom_t atom(xcb_connection_t *c, const char *name, bool onlyIfExists)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(qstrlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
} // namespace

void ClipboardHandOver::run(std::function<void()> done)
{
    // Lives until it has finished: the loop delivers the manager's answer to it.
    auto *handOver = new ClipboardHandOver(std::move(done));
    if (!handOver->askManager()) {
        handOver->finish();
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(handOver);
    QTimer::singleShot(managerWaitMs, qApp, [handOver, alive = std::weak_ptr<int>(handOver->m_alive)] {
        if (!alive.lock() || handOver->m_finished)
            return;
        Logger::shared().log(QStringLiteral("Clipboard"), LogLevel::warning,
            QStringLiteral("The clipboard manager did not take the clipboard in time"));
        handOver->finish();
    });
}

bool ClipboardHandOver::askManager()
{
    xcb_connection_t *c = connection();
    if (!c || !QGuiApplication::clipboard()->ownsClipboard())
        return false;
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER", true);
    if (manager == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return false;
    // A window of the program's own connection receives the answer, after every request for the
    // clipboard the display sent the program before the manager took it.
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    m_window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = atom(c, "QUOVELL_SAVE_TARGETS", false);
    // No list of targets in the property: the manager keeps them all.
    xcb_delete_property(c, m_window, property);
    xcb_convert_selection(c, m_window, manager, atom(c, "SAVE_TARGETS", false), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

bool ClipboardHandOver::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_finished || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY
        || reinterpret_cast<const xcb_selection_notify_event_t *>(event)->requestor != m_window)
        return false;
    finish();
    return true;
}

void ClipboardHandOver::finish()
{
    m_finished = true;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *c = connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
    // Each give-up waits for the display's answer, so every request sent before it has reached
    // the program when it returns. A manager keeps the clipboard, never the selection.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
    if (clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
    auto done = std::move(m_done);
    // Not from inside the event filter: the loop's turn goes on with the events after the answer.
    QTimer::singleShot(0, qApp, [done = std::move(done), self = this] {
        delete self;
        if (done)
            done();
    });
}
