#pragma once

#include <QList>
#include <QString>

#include <optional>

// Top-level windows of other applications through EWMH, on a display connection of its own
// (opened per instance, closed with it). Works only under a window manager that keeps the
// EWMH root properties.
class X11ApplicationWindows {
public:
    struct Window {
        unsigned long id = 0;
        QString title;
        QString wmClass;
        QString wmInstance;
        qint64 pid = 0;
    };

    X11ApplicationWindows();
    ~X11ApplicationWindows();
    X11ApplicationWindows(const X11ApplicationWindows &) = delete;
    X11ApplicationWindows &operator=(const X11ApplicationWindows &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Managed windows, bottom to top.
    QList<Window> clientWindows();
    std::optional<Window> activeWindow();
    // Asks the window manager to activate or to close the window.
    bool activate(unsigned long window);
    bool close(unsigned long window);
    // Presses and releases the key of an X keysym through XTest, with the given modifier keysyms
    // held around it; the release follows 30 ms later on the server's clock.
    bool tapKey(quint32 keysym, const QList<quint32> &heldKeysyms = {});

private:
    Window describe(unsigned long window);
    bool sendClientMessage(unsigned long window, const char *type, long data0, long data1);

    void *m_display = nullptr;
};
