#include "platform/AtspiCalls.h"

#include "core/Dispatch.h"
#include "core/Logger.h"

#include <unistd.h>

#include <utility>

namespace atspi {

std::recursive_mutex &libraryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

namespace {

// libatspi's connections are dispatched on a main context of our own, pumped under the lock
// before each call: dispatched by Qt's main loop, their replies and signal handlers would run on
// the main thread, racing the thread that waits for them inside libatspi (which then waits out
// its whole bound for a reply the main loop has already taken).
GMainContext *privateContext = nullptr;

// Marks the connections already moved to the private context.
dbus_int32_t movedSlot = -1;

void keepOnPrivateContext(DBusConnection *connection)
{
    if (!connection || movedSlot < 0 || dbus_connection_get_data(connection, movedSlot))
        return;
    atspi_dbus_connection_setup_with_g_main(connection, privateContext);
    dbus_connection_set_data(connection, movedSlot, connection, nullptr);
}

} // namespace

// libatspi opens a direct connection to each application that offers one (GTK, Firefox,
// Chromium, LibreOffice: everything on the ATK bridge) while it handles a reply, and always hands
// it to GLib's default context. The main loop does not serve that context (MainLoop), so nothing
// dispatches the connection there; it is moved to the private context right after the library call
// that may have opened it, under the same lock. also: the object the call was about, whose
// application may not be among the desktop's children yet.
void keepConnectionsOnPrivateContext(AtspiAccessible *also)
{
    if (!privateContext)
        return;
    if (also && ATSPI_OBJECT(also)->app)
        keepOnPrivateContext(ATSPI_OBJECT(also)->app->bus);
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return;
    if (desktop->children)
        for (guint i = 0; i < desktop->children->len; ++i) {
            auto *app = static_cast<AtspiAccessible *>(g_ptr_array_index(desktop->children, i));
            if (app && ATSPI_OBJECT(app)->app)
                keepOnPrivateContext(ATSPI_OBJECT(app)->app->bus);
        }
    g_object_unref(desktop);
}

void pump()
{
    if (!privateContext)
        return;
    for (int i = 0; i < 200 && g_main_context_iteration(privateContext, FALSE); ++i)
        keepConnectionsOnPrivateContext(nullptr);
}

AtspiLock::AtspiLock()
{
    libraryLock().lock();
}

AtspiLock::~AtspiLock()
{
    keepConnectionsOnPrivateContext(m_about);
    if (m_about)
        g_object_unref(m_about);
    libraryLock().unlock();
}

void AtspiLock::about(AtspiAccessible *object)
{
    if (!object || object == m_about)
        return;
    if (m_about)
        g_object_unref(m_about);
    m_about = static_cast<AtspiAccessible *>(g_object_ref(object));
}

bool atspiReady()
{
    static std::atomic<int> ready{-1}; // -1 until tried
    if (const int known = ready.load(); known >= 0)
        return known == 1;
    AtspiLock lock;
    if (const int known = ready.load(); known >= 0)
        return known == 1;
    const int rc = atspi_init();
    if (rc != 0 && rc != 1) { // 1: already initialised
        Logger::shared().log("Accessibility", LogLevel::warning,
            QString("AT-SPI unavailable (atspi_init %1): text insertion falls back to pasting").arg(rc));
        ready = 0;
        return false;
    }
    // No grace for applications that started a moment ago: every call has the same bound.
    atspi_set_timeout(callTimeoutMs, -1);
    if (!privateContext) {
        dbus_connection_allocate_data_slot(&movedSlot);
        privateContext = g_main_context_new();
        atspi_set_main_context(privateContext);
        keepOnPrivateContext(atspi_get_a11y_bus());
    }
    ready = 1;
    return true;
}

QHash<qint64, AtspiAccessible *> &applications()
{
    static QHash<qint64, AtspiAccessible *> apps;
    return apps;
}

std::atomic<int> slowCallCount{0};

bool CallClock::slow() const
{
    if (m_timer.elapsed() < callTimeoutMs - 50)
        return false;
    if (!std::exchange(m_counted, true))
        ++slowCallCount;
    return true;
}

namespace {
// Releasing a reference takes the library lock, which a call into a busy application may hold for
// its whole bound: handles dropped on the main thread are released on a thread of their own.
SerialQueue &releaseQueue()
{
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.accessibility.release"));
    return *queue;
}
} // namespace

AtspiElement::~AtspiElement()
{
    if (!object)
        return;
    AtspiAccessible *o = object;
    if (Dispatch::isMainThread()) {
        releaseQueue().async([o] {
            AtspiLock lock;
            g_object_unref(o);
        });
        return;
    }
    AtspiLock lock;
    g_object_unref(o);
}

AXElement wrap(AtspiAccessible *object)
{
    if (!object)
        return nullptr;
    auto e = std::make_shared<AtspiElement>();
    e->object = object;
    return e;
}

std::optional<QString> takeString(gchar *s, GError *err)
{
    std::optional<QString> out;
    if (!err && s)
        out = QString::fromUtf8(s);
    g_free(s);
    if (err)
        g_error_free(err);
    return out;
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    return withPart(object, atspi_accessible_get_state_set,
        [state](AtspiStateSet *set) -> bool { return atspi_state_set_contains(set, state); });
}

// The application object of pid on the desktop, with a reference; never our own process, whose
// accessibility bridge answers on the thread that would be waiting here. Found once per process
// id; a cached object is checked against the pid (a cheap call to the bus) before it is used.
AtspiAccessible *findApplication(qint64 pid)
{
    if (pid <= 0 || pid == qint64(getpid()) || !atspiReady())
        return nullptr;
    auto &cache = applications();
    if (AtspiAccessible *known = cache.value(pid)) {
        GError *err = nullptr;
        const qint64 owner = qint64(atspi_accessible_get_process_id(known, &err));
        const bool alive = !err && owner == pid;
        if (err)
            g_error_free(err);
        if (alive)
            return static_cast<AtspiAccessible *>(g_object_ref(known));
        cache.remove(pid);
        g_object_unref(known);
    }
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible *found = nullptr;
    gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (qint64(atspi_accessible_get_process_id(app, nullptr)) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    if (found)
        cache.insert(pid, static_cast<AtspiAccessible *>(g_object_ref(found)));
    return found;
}

AtspiAccessible *resolve(const AXElement &element)
{
    auto *e = dynamic_cast<AtspiElement *>(element.get());
    if (!e)
        return nullptr;
    if (e->object)
        return static_cast<AtspiAccessible *>(g_object_ref(e->object));
    return findApplication(e->pid);
}

// The index-th child of parent, with a reference. Chromium gives the children of an object only
// once it has been asked for the object's attributes: a child it does not give is asked for again.
AtspiAccessible *childAt(AtspiAccessible *parent, gint index)
{
    if (AtspiAccessible *child = atspi_accessible_get_child_at_index(parent, index, nullptr))
        return child;
    if (GHashTable *attributes = atspi_accessible_get_attributes(parent, nullptr))
        g_hash_table_unref(attributes);
    return atspi_accessible_get_child_at_index(parent, index, nullptr);
}

QList<AtspiAccessible *> topLevels(AtspiAccessible *app)
{
    QList<AtspiAccessible *> out;
    gint n = atspi_accessible_get_child_count(app, nullptr);
    for (gint i = 0; i < n; ++i)
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(app, i, nullptr))
            out.append(child);
    return out;
}

} // namespace atspi
