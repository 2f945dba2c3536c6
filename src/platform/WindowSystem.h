#pragma once

#include <QList>
#include <QString>

#include <optional>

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
    // Shows one of our own mapped windows on every desktop; false when the window system can't.
    virtual bool setOnAllDesktops(quint64 window)
    {
        Q_UNUSED(window);
        return false;
    }

    static WindowSystem &shared();
    static void setShared(WindowSystem *windowSystem);
};
