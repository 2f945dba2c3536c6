#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

// A running application as the window system knows it. The bundle id is the window class.
struct RunningApplication {
    qint64 pid = 0;
    QString bundleId;
    QString name;
};

struct WindowInfo {
    quint64 id = 0;
    qint64 pid = 0;
    QString title;
    QString bundleId;
};

// Front application, windows and activation through the desktop's window manager.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Any application that has a window, by process id.
    virtual std::optional<RunningApplication> runningApplication(qint64 pid) = 0;
    // The window that has the focus; 0 when none.
    virtual quint64 focusedWindow() = 0;
    virtual QString windowTitle(quint64 window) = 0;
    // Mapped top-level windows, front to back.
    virtual QList<WindowInfo> windowList() = 0;
    // Brings the application's front-most window forward; false when it has none or refused.
    virtual bool activateApplication(qint64 pid) = 0;
    virtual bool raiseWindow(quint64 window) = 0;
    // The window the user was in at an input event of the given X server time (0: not known), when
    // this program has brought another window forward itself since; nothing when it has not or when
    // that is not known. Off the main thread: it waits on the display server.
    virtual std::optional<quint64> windowBeforeOwnActivation(quint32 inputTime) = 0;
    // Shows a mapped window on every virtual desktop; false when the window manager was not asked.
    virtual bool showOnAllDesktops(quint64 window) { (void)window; return false; }

    // Asks for one of our widgets' windows to be on every desktop as soon as it is exposed (the
    // window manager ignores the request before the window is mapped). Main thread.
    static void showOnAllDesktopsWhenExposed(QWidget *widget);

    static WindowSystem &shared();
    static void setShared(WindowSystem *windowSystem);
};
