/*
 * Simulates a desktop in memory and installs itself as the shared WindowSystem for its lifetime.
 * Applications and windows sit in two lists, the window list ordered front to back, and the
 * focused window is worked out from that order and the front pid. Whatever changes either one ends
 * in focusChanged(), which passes a real change on to m_focus with a new server time. Methods call
 * each other while holding m_mutex, so it has to be a recursive mutex.
 */
#include "support/FakeWindowSystem.h"

FakeWindowSystem::FakeWindowSystem()
{
    WindowSystem::setShared(this);
}

FakeWindowSystem::~FakeWindowSystem()
{
    WindowSystem::setShared(nullptr);
}

void FakeWindowSystem::addApplication(const RunningApplication &app, bool refusesActivation)
{
    std::lock_guard lock(m_mutex);
    m_apps.append(app);
    if (refusesActivation)
        m_refusing.append(app.pid);
}

void FakeWindowSystem::removeApplication(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    m_apps.removeIf([pid](const RunningApplication &a) { return a.pid == pid; });
    m_windows.removeIf([pid](const WindowInfo &w) { return w.pid == pid; });
    // The application of the topmost remaining window takes over, or none (0) when no window is
    // left.
    if (m_frontPid == pid)
        m_frontPid = m_windows.isEmpty() ? 0 : m_windows.first().pid;
    focusChanged();
}

quint64 FakeWindowSystem::addWindow(qint64 pid, const QString &title)
{
    std::lock_guard lock(m_mutex);
    WindowInfo w;
    w.id = m_nextId++;
    w.pid = pid;
    w.title = title;
    // The application should be added before its windows: for an unknown pid the bundleId stays
    // unset.
    if (auto app = runningApplication(pid))
        w.bundleId = app->bundleId;
    m_windows.prepend(w);
    m_frontPid = pid;
    focusChanged();
    return w.id;
}

void FakeWindowSystem::setFrontmost(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    // Set even when the application has no window; focusedWindow() then answers 0.
    m_frontPid = pid;
    for (int i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].pid == pid) {
            bringForward(i);
            // bringForward() has reordered the list, so the loop must not go on with its index.
            break;
        }
    }
    focusChanged();
}

void FakeWindowSystem::focusWindow(quint64 window)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].id == window) {
            bringForward(i);
            break;
        }
    }
    focusChanged();
}

void FakeWindowSystem::clearFront()
{
    std::lock_guard lock(m_mutex);
    m_frontPid = 0;
    focusChanged();
}

quint32 FakeWindowSystem::serverTime()
{
    std::lock_guard lock(m_mutex);
    // Each question moves the clock on by one. Focus changes draw on the same counter, so no two
    // of them share a time.
    return ++m_serverTime;
}

void FakeWindowSystem::focusChanged()
{
    const quint64 now = focusedWindow();
    // Bringing forward the window that already has the focus reports nothing and leaves the clock
    // alone. Callers hold m_mutex, which keeps the comparison and the report together.
    if (now != m_focus.focused())
        m_focus.changed(++m_serverTime, now);
}

std::optional<quint64> FakeWindowSystem::windowBeforeOwnActivation(quint32 inputTime)
{
    std::lock_guard lock(m_mutex);
    m_calls.append(QString("windowBeforeOwnActivation %1").arg(inputTime));
    return m_focus.windowBeforeOwnActivation(inputTime);
}

QStringList FakeWindowSystem::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeWindowSystem::callCount(const QString &prefix) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    // Matches by prefix: "raise 1" also counts "raise 12", while "raise" counts every raise.
    for (const QString &c : m_calls)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

std::optional<RunningApplication> FakeWindowSystem::frontmostApplication()
{
    std::lock_guard lock(m_mutex);
    return m_frontPid ? runningApplication(m_frontPid) : std::nullopt;
}

std::optional<RunningApplication> FakeWindowSystem::runningApplication(qint64 pid)
{
    std::lock_guard lock(m_mutex);
    for (const auto &a : m_apps)
        if (a.pid == pid)
            return a;
    return std::nullopt;
}

quint64 FakeWindowSystem::focusedWindow()
{
    std::lock_guard lock(m_mutex);
    // The first match is the front application's topmost window, since the list runs front to
    // back.
    for (const auto &w : m_windows)
        if (w.pid == m_frontPid)
            return w.id;
    return 0;
}

QString FakeWindowSystem::windowTitle(quint64 window)
{
    std::lock_guard lock(m_mutex);
    for (const auto &w : m_windows)
        if (w.id == window)
            return w.title;
    return {};
}

QList<WindowInfo> FakeWindowSystem::windowList()
{
    std::lock_guard lock(m_mutex);
    return m_windows;
}

void FakeWindowSystem::bringForward(int index)
{
    // Taken out and put back at the head, the others keep their order: A, B, C with index 2
    // becomes C, A, B.
    WindowInfo w = m_windows.takeAt(index);
    m_windows.prepend(w);
    m_frontPid = w.pid;
}

bool FakeWindowSystem::activateApplication(qint64 pid)
{
    std::function<void(qint64)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(QString("activate %1").arg(pid));
        // The attempt is logged by now, so a refused activation still appears in calls(). An
        // application without a window fails too, further down.
        if (m_refusing.contains(pid) || !runningApplication(pid))
            return false;
        int index = -1;
        for (int i = 0; i < m_windows.size() && index < 0; ++i)
            if (m_windows[i].pid == pid)
                index = i;
        if (index < 0)
            return false;
        // Comes before focusChanged(), so m_focus knows of the request by the time the change
        // arrives.
        m_focus.activationRequested(m_windows[index].id);
        bringForward(index);
        focusChanged();
        // Copied under the lock and run after it is released, so the hook doesn't hold up other
        // threads that use this object.
        hook = onActivated;
    }
    if (hook)
        hook(pid);
    return true;
}

bool FakeWindowSystem::raiseWindow(quint64 window)
{
    std::function<void(qint64)> hook;
    qint64 pid = 0;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(QString("raise %1").arg(window));
        int index = -1;
        for (int i = 0; i < m_windows.size() && index < 0; ++i)
            if (m_windows[i].id == window)
                index = i;
        if (index < 0 || m_refusing.contains(m_windows[index].pid))
            return false;
        // Read before bringForward(), after which index points at another window unless it was 0.
        pid = m_windows[index].pid;
        m_focus.activationRequested(window);
        bringForward(index);
        focusChanged();
        hook = onActivated;
    }
    if (hook)
        hook(pid);
    return true;
}

bool FakeWindowSystem::showOnAllDesktops(quint64 window)
{
    std::lock_guard lock(m_mutex);
    m_calls.append(QString("allDesktops %1").arg(window));
    // Succeeds for any id, even one that was never added; the log entry is the sole effect.
    return true;
}
