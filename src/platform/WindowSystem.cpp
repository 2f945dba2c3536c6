/*
 * Holds the window system in use and asks for a widget's window to be on every desktop once it is
 * exposed. showOnAllDesktopsWhenExposed() makes sure the native window exists, then either sends
 * the request at once or leaves an AllDesktopsRequest on the window as an event filter. The
 * request goes through WindowSystem::shared(), so an installed instance gets it in place of the
 * X11 one.
 */
#include "platform/WindowSystem.h"

#include "platform/X11WindowSystem.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <atomic>

namespace {
std::atomic<WindowSystem *> installed{nullptr};

// Waits on a window for its first exposure, asks for all desktops once, then goes.
class AllDesktopsRequest : public QObject {
public:
    // The window is the parent, so a request still waiting is destroyed with it.
    explicit AllDesktopsRequest(QWidget *widget) : QObject(widget->windowHandle()), m_widget(widget) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed())
            send();
        // False lets the window handle the event as usual.
        return false;
    }

    void send()
    {
        if (m_widget)
            WindowSystem::shared().showOnAllDesktops(m_widget->winId());
        deleteLater();
    }

private:
    QPointer<QWidget> m_widget;
};
} // namespace

void WindowSystem::showOnAllDesktopsWhenExposed(QWidget *widget)
{
    if (!widget)
        return;
    // Called for its effect: winId() creates the native window, without which windowHandle() can
    // be null.
    widget->winId();
    QWindow *window = widget->windowHandle();
    if (!window)
        return;
    // One request per window: an earlier one still waiting is replaced.
    for (QObject *child : window->children())
        if (auto *earlier = dynamic_cast<AllDesktopsRequest *>(child))
            delete earlier;
    auto *request = new AllDesktopsRequest(widget);
    if (window->isExposed()) {
        request->send();
        return;
    }
    window->installEventFilter(request);
}

WindowSystem &WindowSystem::shared()
{
    if (WindowSystem *w = installed.load())
        return *w;
    static X11WindowSystem desktop;
    return desktop;
}

void WindowSystem::setShared(WindowSystem *windowSystem)
{
    installed.store(windowSystem);
}
