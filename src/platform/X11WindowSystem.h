#pragma once

#include "platform/DesktopWorkspace.h"
#include "platform/X11ActiveWindowWatch.h"
#include "platform/WindowSystem.h"

#include <mutex>

typedef struct _XDisplay Display;

// EWMH through a display connection of its own (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING,
// _NET_WM_NAME, _NET_WM_PID, WM_CLASS). Needs a window manager that speaks EWMH. An application is
// named as its installed desktop entry names it, else by its window class.
class X11WindowSystem : public WindowSystem {
public:
    X11WindowSystem();
    ~X11WindowSystem() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(qint64 pid) override;
    quint64 focusedWindow() override;
    QString windowTitle(quint64 window) override;
    QList<WindowInfo> windowList() override;
    bool activateApplication(qint64 pid) override;
    bool raiseWindow(quint64 window) override;
    std::optional<quint64> windowBeforeOwnActivation(quint32 inputTime) override;
    bool showOnAllDesktops(quint64 window) override;

private:
    QList<unsigned long> windowProperty(unsigned long window, const char *name, unsigned long type);
    // instance: when given, the window's WM_CLASS instance.
    WindowInfo describe(unsigned long window, QString *instance = nullptr);
    RunningApplication application(unsigned long window);
    QString title(unsigned long window);
    void requestActivation(unsigned long window);

    std::recursive_mutex m_mutex;
    Display *m_display = nullptr;
    DesktopWorkspace m_desktopEntries;
    // Which window had the focus when, and which activations were this program's.
    X11ActiveWindowWatch m_activeWatch;
};
