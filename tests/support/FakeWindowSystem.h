#pragma once

#include "platform/FocusHistory.h"
#include "platform/WindowSystem.h"

#include <QStringList>

#include <functional>
#include <mutex>

// Applications and windows as the test arranges them (front to back). Activation brings the
// application's front window forward unless the application is told to refuse. Every change of
// the focus ticks a clock of its own, which stands for the X server's: a key event made now
// carries serverTime(), and the focus is looked back on as the real window system does.
class FakeWindowSystem : public WindowSystem {
public:
    FakeWindowSystem();
    ~FakeWindowSystem() override;

    void addApplication(const RunningApplication &app, bool refusesActivation = false);
    void removeApplication(qint64 pid);
    // A new window of pid in front of all others; it gets the focus.
    quint64 addWindow(qint64 pid, const QString &title);
    void setFrontmost(qint64 pid);
    // The user brings a window forward (not this program: no activation is asked for).
    void focusWindow(quint64 window);
    void clearFront();

    // The server time a key event made now carries: later than every focus change so far, earlier
    // than every one after.
    quint32 serverTime();

    QStringList calls() const;
    int callCount(const QString &prefix) const;
    // Called after every activation or raise, e.g. to move a fake focus with it.
    std::function<void(qint64 pid)> onActivated;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(qint64 pid) override;
    quint64 focusedWindow() override;
    QString windowTitle(quint64 window) override;
    QList<WindowInfo> windowList() override;
    bool activateApplication(qint64 pid) override;
    bool raiseWindow(quint64 window) override;
    bool showOnAllDesktops(quint64 window) override;
    std::optional<quint64> windowBeforeOwnActivation(quint32 inputTime) override;

private:
    void bringForward(int index);
    // The focus moved (by the test, or by an activation this program asked for).
    void focusChanged();

    mutable std::recursive_mutex m_mutex;
    QList<RunningApplication> m_apps;
    QList<qint64> m_refusing;
    QList<WindowInfo> m_windows; // front to back
    qint64 m_frontPid = 0;
    quint64 m_nextId = 0x400001;
    QStringList m_calls;
    quint32 m_serverTime = 1000;
    FocusHistory m_focus;
};
