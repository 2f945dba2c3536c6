// libatspi pulls in GLib, whose headers must come before Qt's keyword macros.
#include <atspi/atspi.h>

#include "platform/AtspiAccessibility.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "platform/WindowSystem.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::recursive_mutex &atspiLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Every call into another application is bounded: libatspi would otherwise wait up to 15 s for an
// application it first saw less than 15 s ago. A focus search as a whole has a bound of its own.
constexpr int callTimeoutMs = 1000;
constexpr int searchBoundMs = 5000;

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

// The library's lock; whatever ran under it may have opened a connection, which is moved off the
// default context before the lock is let go: every application's on the desktop and that of the
// object the call was about.
class AtspiLock {
public:
    AtspiLock() { atspiLock().lock(); }
    ~AtspiLock()
    {
        keepConnectionsOnPrivateContext(m_about);
        if (m_about)
            g_object_unref(m_about);
        atspiLock().unlock();
    }
    void about(AtspiAccessible *object)
    {
        if (!object || object == m_about)
            return;
        if (m_about)
            g_object_unref(m_about);
        m_about = static_cast<AtspiAccessible *>(g_object_ref(object));
    }
    AtspiLock(const AtspiLock &) = delete;
    AtspiLock &operator=(const AtspiLock &) = delete;

private:
    AtspiAccessible *m_about = nullptr;
};

// Connects to the accessibility bus, once, at the first call that needs it (which may wait for the
// bus to start, so never when the layer is made).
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

// Application objects by process id, found once by walking the desktop.
QHash<qint64, AtspiAccessible *> &applications()
{
    static QHash<qint64, AtspiAccessible *> apps;
    return apps;
}

std::atomic<int> slowCallCount{0};

// How long one call took; a failed call that used up its bound timed out. A call seen to have used
// it up is counted once.
class CallClock {
public:
    CallClock() { m_timer.start(); }
    bool slow() const
    {
        if (m_timer.elapsed() < callTimeoutMs - 50)
            return false;
        if (!std::exchange(m_counted, true))
            ++slowCallCount;
        return true;
    }
    int failure() const { return slow() ? AXError::timedOut : AXError::cannotComplete; }

private:
    QElapsedTimer m_timer;
    mutable bool m_counted = false;
};

// Releasing a reference takes the library lock, which a call into a busy application may hold for
// its whole bound: handles dropped on the main thread are released on a thread of their own.
SerialQueue &releaseQueue()
{
    static auto *queue = new SerialQueue(QStringLiteral("com.quovell.accessibility.release"));
    return *queue;
}

struct AtspiElement : AccessibleElement {
    AtspiAccessible *object = nullptr; // own reference
    qint64 pid = 0;                    // set for application elements, resolved on use
    std::optional<bool> utf16;         // whether its offsets count UTF-16 units, once its text told
    std::optional<bool> qtAdaptor;     // whether its application speaks through Qt's own adaptor
    ~AtspiElement() override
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
};

constexpr int maxNodesSearched = 4000;

AXElement wrap(AtspiAccessible *object)
{
    if (!object)
        return nullptr;
    auto e = std::make_shared<AtspiElement>();
    e->object = object;
    return e;
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *set = atspi_accessible_get_state_set(object);
    if (!set)
        return false;
    bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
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

// The element's object with a reference; application elements are looked up by their pid.
AtspiAccessible *resolve(const AXElement &element)
{
    auto *e = dynamic_cast<AtspiElement *>(element.get());
    if (!e)
        return nullptr;
    if (e->object)
        return static_cast<AtspiAccessible *>(g_object_ref(e->object));
    return findApplication(e->pid);
}

struct Ref {
    AtspiAccessible *object;
    explicit Ref(AtspiAccessible *o) : object(o) {}
    ~Ref()
    {
        if (object)
            g_object_unref(object);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

// What a call on an element starts with: the library's lock, its pending events serviced (when
// asked) and the element resolved. Held for the call; runs on the calling thread.
struct LockedElement {
    AtspiLock lock;
    Ref e;
    explicit LockedElement(const AXElement &element, bool pumpFirst = true)
        : e((pumpFirst ? pump() : void(), resolve(element)))
    {
        lock.about(e.object);
    }
};

// The application's children are its top-level windows, whatever role the toolkit gives them
// (Qt reports a plain top-level widget as a filler).
QList<AtspiAccessible *> topLevels(AtspiAccessible *app)
{
    QList<AtspiAccessible *> out;
    gint n = atspi_accessible_get_child_count(app, nullptr);
    for (gint i = 0; i < n; ++i)
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(app, i, nullptr))
            out.append(child);
    return out;
}

struct Search {
    int budget = 0;
    QElapsedTimer elapsed;
    bool stopped = false;
    // Stops at the bound, when the nodes run out, or after a call the application took its
    // whole time bound to answer (it is busy or hung: more calls would only wait as long).
    bool over(const CallClock &call)
    {
        stopped = stopped || call.slow() || elapsed.elapsed() > searchBoundMs || budget < 0;
        return stopped;
    }
};

// Takes the lock for each library call only, so a long search never holds up another thread's
// insertion for more than one call.
AtspiAccessible *findFocused(AtspiAccessible *root, Search &search)
{
    if (--search.budget < 0 || search.stopped)
        return nullptr;
    gint n = 0;
    {
        AtspiLock lock;
        lock.about(root);
        CallClock call;
        if (hasState(root, ATSPI_STATE_FOCUSED))
            return static_cast<AtspiAccessible *>(g_object_ref(root));
        n = atspi_accessible_get_child_count(root, nullptr);
        if (search.over(call))
            return nullptr;
    }
    for (gint i = 0; i < n && !search.stopped; ++i) {
        AtspiAccessible *child = nullptr;
        {
            AtspiLock lock;
            lock.about(root);
            CallClock call;
            child = atspi_accessible_get_child_at_index(root, i, nullptr);
            search.over(call);
        }
        if (!child)
            continue;
        AtspiAccessible *found = findFocused(child, search);
        {
            AtspiLock lock;
            g_object_unref(child);
        }
        if (found)
            return found;
    }
    return nullptr;
}

// Applications on the ATK bridge (GTK, Firefox, Chromium, LibreOffice) search their own tree for the
// focused element in one call, where a walk from here takes a call per node. answered: the
// application offers the search and answered it (found or not); otherwise the tree is walked.
AtspiAccessible *askForFocused(AtspiAccessible *window, Search &search, bool *answered)
{
    *answered = false;
    AtspiLock lock;
    lock.about(window);
    CallClock call;
    AtspiCollection *collection = atspi_accessible_get_collection_iface(window);
    if (!collection) {
        search.over(call);
        return nullptr;
    }
    AtspiStateSet *states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule *rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GError *err = nullptr;
    GArray *matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &err);
    AtspiAccessible *hit = nullptr;
    if (matches) {
        for (guint i = 0; i < matches->len; ++i) {
            auto *a = g_array_index(matches, AtspiAccessible *, i);
            if (!hit && a)
                hit = a;
            else if (a)
                g_object_unref(a);
        }
        g_array_free(matches, TRUE);
    }
    *answered = !err && matches;
    if (err)
        g_error_free(err);
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    search.over(call);
    return hit;
}

// Whether the application speaks AT-SPI through Qt's own adaptor rather than the ATK bridge. The
// toolkit is a property of the application object; child objects may not answer for it.
bool speaksThroughQt(AtspiAccessible *object)
{
    AtspiAccessible *app = atspi_accessible_get_application(object, nullptr);
    gchar *toolkit = atspi_accessible_get_toolkit_name(app ? app : object, nullptr);
    const bool qt = toolkit && QString::fromUtf8(toolkit).compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
    g_free(toolkit);
    if (app)
        g_object_unref(app);
    return qt;
}

std::optional<QString> readText(AtspiAccessible *object)
{
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    // End offset -1 reads to the end: Qt's character count is in code points while its offsets
    // are UTF-16 units, so the count would cut off text after emoji.
    GError *err = nullptr;
    std::optional<QString> out;
    gchar *s = atspi_text_get_text(text, 0, -1, &err);
    if (!err && s)
        out = QString::fromUtf8(s);
    g_free(s);
    if (err)
        g_error_free(err);
    g_object_unref(text);
    return out;
}

struct Units {
    QString text;
    bool utf16 = true;
    int toUtf16(int offset) const
    {
        return utf16 ? offset : AtspiAccessibility::codePointsToUtf16(text, offset);
    }
    int fromUtf16(int offset) const
    {
        return utf16 ? offset : AtspiAccessibility::utf16ToCodePoints(text, offset);
    }
};

// The text from the start to a toolkit offset, enough to convert offsets up to it.
QString readPrefix(AtspiAccessible *object, int toolkitEnd)
{
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return {};
    GError *err = nullptr;
    gchar *s = atspi_text_get_text(text, 0, std::max(0, toolkitEnd), &err);
    QString out = !err && s ? QString::fromUtf8(s) : QString();
    g_free(s);
    if (err)
        g_error_free(err);
    g_object_unref(text);
    return out;
}

bool offsetsInUtf16(AtspiElement *element, AtspiAccessible *object, const QString &textFromStart);
bool lengthInUtf16(AtspiElement *element, AtspiAccessible *object);

// Whether the element is known to count UTF-16 units without reading its text: it told so, or
// its application speaks through Qt's adaptor, which hands on Qt's own offsets. Elements behind
// the ATK bridge count as their application does: their text tells.
bool inUtf16Units(AtspiElement *element, AtspiAccessible *object)
{
    if (!element)
        return false;
    return element->utf16 ? *element->utf16 : lengthInUtf16(element, object);
}

// The element's selection (or caret) in UTF-16 units; as the element counts when asRead.
std::optional<AXTextRange> readRange(AtspiElement *element, AtspiAccessible *object, bool asRead = false)
{
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    int start = -1;
    int end = -1;
    GError *err = nullptr;
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
        AtspiRange *r = atspi_text_get_selection(text, 0, &err);
        if (r && !err) {
            start = std::max(0, r->start_offset);
            end = std::max(start, r->end_offset);
        }
        g_free(r);
    } else {
        gint caret = atspi_text_get_caret_offset(text, &err);
        if (!err && caret >= 0)
            start = end = caret;
    }
    if (err)
        g_error_free(err);
    g_object_unref(text);
    if (start < 0)
        return std::nullopt;
    // Only the text up to the range is needed, to learn how the element counts and to convert.
    if (asRead)
        return AXTextRange{start, end - start};
    const bool known = inUtf16Units(element, object);
    const QString prefix = known ? QString() : readPrefix(object, end);
    const Units units{prefix, known || offsetsInUtf16(element, object, prefix)};
    const int from = units.toUtf16(start);
    return AXTextRange{from, units.toUtf16(end) - from};
}

// The length argument means different things per toolkit: Qt resizes the text to that many
// UTF-16 units (a longer length pads it with garbage), GTK takes bytes of UTF-8.
// D-Bus strings end at the first NUL, so the text sent never holds one.
QString withoutNul(QString text)
{
    text.remove(QChar(0));
    return text;
}

int insertAt(AtspiAccessible *object, int toolkitOffset, const QString &text, bool lengthInUtf16)
{
    AtspiEditableText *et = atspi_accessible_get_editable_text_iface(object);
    if (!et)
        return AXError::attributeUnsupported;
    const QString insert = withoutNul(text);
    QByteArray utf8 = insert.toUtf8();
    const gint length = lengthInUtf16 ? gint(insert.size()) : gint(utf8.size());
    GError *err = nullptr;
    CallClock call;
    gboolean ok = atspi_editable_text_insert_text(et, toolkitOffset, utf8.constData(), length, &err);
    if (err)
        g_error_free(err);
    g_object_unref(et);
    return ok && !err ? AXError::success : call.failure();
}

// Whether the length of an insertion is given in UTF-16 units (Qt's adaptor) rather than bytes of
// UTF-8 (the ATK bridge), asked once per element.
bool lengthInUtf16(AtspiElement *element, AtspiAccessible *object)
{
    if (!element)
        return speaksThroughQt(object);
    if (!element->qtAdaptor)
        element->qtAdaptor = speaksThroughQt(object);
    return *element->qtAdaptor;
}

// How the element counts its offsets, as it answers: at the first character beyond the Basic
// Multilingual Plane in its text, where both ways of counting still agree, one unit is the whole
// character for an element counting code points (GTK) and half of it for one counting UTF-16
// units (Qt, LibreOffice, whatever toolkit it names). Nothing when the text holds no such
// character or the element did not answer.
std::optional<bool> askHowItCounts(AtspiAccessible *object, const QString &textFromStart)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < textFromStart.size(); ++i) {
        if (textFromStart.at(i).isHighSurrogate() && textFromStart.at(i + 1).isLowSurrogate()) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return std::nullopt;
    AtspiText *text = atspi_accessible_get_text_iface(object);
    if (!text)
        return std::nullopt;
    GError *err = nullptr;
    gchar *s = atspi_text_get_text(text, int(at), int(at) + 1, &err);
    std::optional<bool> utf16;
    if (!err)
        utf16 = !s || QString::fromUtf8(s) != textFromStart.mid(at, 2);
    g_free(s);
    if (err)
        g_error_free(err);
    g_object_unref(text);
    return utf16;
}

// Whether the element's offsets count UTF-16 units, learnt once per element from its text (read
// from offset 0). Until the text tells, both ways agree on every offset in it; the adaptor's own
// way is taken.
bool offsetsInUtf16(AtspiElement *element, AtspiAccessible *object, const QString &textFromStart)
{
    if (element && element->utf16)
        return *element->utf16;
    const std::optional<bool> told = askHowItCounts(object, textFromStart);
    if (!told)
        return lengthInUtf16(element, object);
    if (element)
        element->utf16 = told;
    return *told;
}

// Elements being watched for insertions, with what was reported so far. Guarded by the library's
// lock, under which every event is dispatched (the private context is pumped only under it).
struct WatchedElement {
    AtspiAccessible *object = nullptr;
    QString inserted;
};
QList<WatchedElement *> &watchedElements()
{
    static QList<WatchedElement *> elements;
    return elements;
}
// Applications send text events only while somebody listens for them: the listener is registered
// while a watch is open.
AtspiEventListener *insertionListener = nullptr;
constexpr const char *insertionEvent = "object:text-changed:insert";

void onTextInserted(AtspiEvent *event, void *)
{
    if (event->source && G_VALUE_HOLDS_STRING(&event->any_data))
        for (WatchedElement *w : watchedElements())
            if (w->object == event->source)
                w->inserted += QString::fromUtf8(g_value_get_string(&event->any_data));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

class AtspiInsertionWatch : public InsertionWatch {
public:
    explicit AtspiInsertionWatch(AtspiAccessible *object) { m_element.object = object; }
    bool start()
    {
        AtspiLock lock;
        if (!insertionListener)
            insertionListener = atspi_event_listener_new(onTextInserted, nullptr, nullptr);
        if (watchedElements().isEmpty()) {
            GError *err = nullptr;
            const bool ok = atspi_event_listener_register(insertionListener, insertionEvent, &err);
            if (err)
                g_error_free(err);
            if (!ok)
                return false;
        }
        watchedElements().append(&m_element);
        m_started = true;
        return true;
    }
    ~AtspiInsertionWatch() override
    {
        AtspiLock lock;
        if (m_started) {
            watchedElements().removeOne(&m_element);
            if (watchedElements().isEmpty())
                atspi_event_listener_deregister(insertionListener, insertionEvent, nullptr);
        }
        g_object_unref(m_element.object);
    }
    QString inserted() override
    {
        AtspiLock lock;
        pump();
        return m_element.inserted;
    }

private:
    WatchedElement m_element;
    bool m_started = false;
};

} // namespace

void AtspiAccessibility::warmUp()
{
    if (!atspiReady())
        return;
    AtspiAccessible *desktop = nullptr;
    gint n = 0;
    {
        AtspiLock lock;
        desktop = atspi_get_desktop(0);
        if (!desktop)
            return;
        n = atspi_accessible_get_child_count(desktop, nullptr);
    }
    const qint64 own = qint64(getpid());
    for (gint i = 0; i < n; ++i) {
        AtspiLock lock;
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        lock.about(app);
        const qint64 pid = qint64(atspi_accessible_get_process_id(app, nullptr));
        auto &cache = applications();
        if (pid > 0 && pid != own && !cache.contains(pid))
            cache.insert(pid, static_cast<AtspiAccessible *>(g_object_ref(app)));
        g_object_unref(app);
    }
    AtspiLock lock;
    g_object_unref(desktop);
}

int AtspiAccessibility::slowCalls()
{
    return slowCallCount.load();
}

int AtspiAccessibility::codePointsToUtf16(const QString &text, int codePoints)
{
    int units = 0;
    for (int i = 0; i < codePoints && units < text.size(); ++i)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return units + std::max(0, codePoints - int(text.toUcs4().size()));
}

int AtspiAccessibility::utf16ToCodePoints(const QString &text, int utf16)
{
    int points = 0;
    int units = 0;
    while (units < utf16 && units < text.size()) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++points;
    }
    return points + std::max(0, utf16 - int(text.size()));
}

bool AtspiAccessibility::isTrusted()
{
    if (!atspiReady() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
    QDBusReply<QDBusVariant> reply = bus.call("Get", "org.a11y.Status", "IsEnabled");
    return reply.isValid() && reply.value().variant().toBool();
}

AXElement AtspiAccessibility::applicationElement(qint64 pid)
{
    auto e = std::make_shared<AtspiElement>();
    e->pid = pid;
    return e;
}

AXElement AtspiAccessibility::focusedWindow(const AXElement &app, int *error)
{
    AtspiLock lock;
    pump();
    Ref a(atspiReady() ? resolve(app) : nullptr);
    lock.about(a.object);
    AtspiAccessible *chosen = nullptr;
    if (a.object) {
        const auto windows = topLevels(a.object);
        for (AtspiAccessible *w : windows)
            if (!chosen && hasState(w, ATSPI_STATE_ACTIVE))
                chosen = static_cast<AtspiAccessible *>(g_object_ref(w));
        // Like a focused window of an application in the background: its showing window.
        for (AtspiAccessible *w : windows)
            if (!chosen && hasState(w, ATSPI_STATE_SHOWING))
                chosen = static_cast<AtspiAccessible *>(g_object_ref(w));
        for (AtspiAccessible *w : windows)
            g_object_unref(w);
    }
    if (error)
        *error = !atspiReady() ? AXError::apiDisabled : !a.object ? AXError::invalidElement
                                               : chosen          ? AXError::success
                                                                 : AXError::noValue;
    return wrap(chosen);
}

AXElement AtspiAccessibility::focusedElement(const AXElement &app, int *error)
{
    QList<AtspiAccessible *> windows;
    bool resolved = false;
    Search search;
    search.budget = maxNodesSearched;
    search.elapsed.start();
    {
        AtspiLock lock;
        pump();
        Ref a(atspiReady() ? resolve(app) : nullptr);
        lock.about(a.object);
        resolved = a.object != nullptr;
        if (a.object) {
            CallClock call;
            windows = topLevels(a.object);
            // The active window first: the focused element almost always lives there.
            std::stable_partition(windows.begin(), windows.end(), [](AtspiAccessible *w) {
                return hasState(w, ATSPI_STATE_ACTIVE);
            });
            search.over(call);
        }
    }
    AtspiAccessible *found = nullptr;
    for (AtspiAccessible *w : windows) {
        if (found || search.stopped)
            break;
        bool answered = false;
        found = askForFocused(w, search, &answered);
        if (!answered && !search.stopped)
            found = findFocused(w, search);
    }
    {
        AtspiLock lock;
        for (AtspiAccessible *w : windows)
            g_object_unref(w);
    }
    if (error)
        *error = !atspiReady() ? AXError::apiDisabled : !resolved ? AXError::invalidElement
                                               : found           ? AXError::success
                                               : search.stopped  ? AXError::timedOut
                                                                 : AXError::noValue;
    return wrap(found);
}

QList<AXElement> AtspiAccessibility::windows(const AXElement &app, int *error)
{
    AtspiLock lock;
    pump();
    Ref a(atspiReady() ? resolve(app) : nullptr);
    lock.about(a.object);
    QList<AXElement> out;
    if (a.object)
        for (AtspiAccessible *w : topLevels(a.object))
            out.append(wrap(w));
    if (error)
        *error = a.object ? AXError::success : atspiReady() ? AXError::invalidElement : AXError::apiDisabled;
    return out;
}

std::optional<QString> AtspiAccessibility::title(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    GError *err = nullptr;
    gchar *name = atspi_accessible_get_name(e.object, &err);
    std::optional<QString> out;
    if (!err && name)
        out = QString::fromUtf8(name);
    g_free(name);
    if (err)
        g_error_free(err);
    return out;
}

std::optional<QString> AtspiAccessibility::role(const AXElement &element)
{
    LockedElement locked(element, false);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    GError *err = nullptr;
    AtspiRole r = atspi_accessible_get_role(e.object, &err);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    switch (r) {
    case ATSPI_ROLE_TEXT:
        return hasState(e.object, ATSPI_STATE_MULTI_LINE) ? AXRole::textArea : AXRole::textField;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT: {
        GHashTable *attrs = atspi_accessible_get_attributes(e.object, nullptr);
        const char *xmlRoles = attrs ? static_cast<const char *>(g_hash_table_lookup(attrs, "xml-roles")) : nullptr;
        bool search = xmlRoles && QByteArray(xmlRoles).contains("searchbox");
        if (attrs)
            g_hash_table_unref(attrs);
        return search ? AXRole::searchField : AXRole::textField;
    }
    case ATSPI_ROLE_COMBO_BOX:
        return AXRole::comboBox;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return AXRole::webArea;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
        return AXRole::group;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_WINDOW:
        return AXRole::window;
    case ATSPI_ROLE_APPLICATION:
        return AXRole::application;
    default: {
        gchar *name = atspi_role_get_name(r);
        QString out = QString::fromUtf8(name);
        g_free(name);
        return out;
    }
    }
}

std::optional<QString> AtspiAccessibility::value(const AXElement &element, int *error)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    CallClock call;
    std::optional<QString> out = e.object ? readText(e.object) : std::nullopt;
    if (error)
        *error = out ? AXError::success : !e.object ? AXError::invalidElement
                                       : call.slow() ? AXError::timedOut
                                                     : AXError::attributeUnsupported;
    return out;
}

std::optional<QString> AtspiAccessibility::selectedText(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    auto text = readText(e.object);
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    // The range as the element counts it, converted with the text just read.
    auto range = text ? readRange(handle, e.object, true) : std::nullopt;
    if (!text || !range)
        return std::nullopt;
    const Units units{*text, offsetsInUtf16(handle, e.object, *text)};
    const int from = units.toUtf16(range->location);
    return text->mid(from, units.toUtf16(range->location + range->length) - from);
}

std::optional<AXTextRange> AtspiAccessibility::selectedTextRange(const AXElement &element, int *error)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    auto out = e.object ? readRange(handle, e.object) : std::nullopt;
    if (error)
        *error = out ? AXError::success : e.object ? AXError::noValue : AXError::invalidElement;
    return out;
}

int AtspiAccessibility::setValue(const AXElement &element, const QString &value)
{
    // The lock is taken per call: a capture on another thread may go on between the read and
    // the write.
    std::optional<QString> current;
    bool utf16 = true;
    bool lengthUtf16 = true;
    {
        LockedElement locked(element);
        Ref &e = locked.e;
        if (!e.object)
            return AXError::invalidElement;
        AtspiEditableText *et = atspi_accessible_get_editable_text_iface(e.object);
        if (!et)
            return AXError::attributeUnsupported;
        g_object_unref(et);
        CallClock call;
        current = readText(e.object);
        if (!current && call.slow())
            return AXError::timedOut;
        auto *handle = dynamic_cast<AtspiElement *>(element.get());
        utf16 = offsetsInUtf16(handle, e.object, current.value_or(QString()));
        lengthUtf16 = lengthInUtf16(handle, e.object);
    }
    const Units units{current.value_or(QString()), utf16};
    const QString &old = units.text;
    // A value that only adds text is written as an insertion, which keeps the rest of the
    // element (formatting, undo history) as it was.
    int prefix = 0;
    const int limit = int(std::min(old.size(), value.size()));
    while (prefix < limit && old.at(prefix) == value.at(prefix))
        ++prefix;
    if (prefix > 0 && prefix < old.size() && old.at(prefix).isLowSurrogate())
        --prefix;
    int suffix = 0;
    while (suffix < limit - prefix && old.at(old.size() - 1 - suffix) == value.at(value.size() - 1 - suffix))
        ++suffix;
    LockedElement locked(element, false);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    if (prefix + suffix == old.size() && value.size() > old.size())
        return insertAt(e.object, units.fromUtf16(prefix), value.mid(prefix, value.size() - old.size()), lengthUtf16);
    if (value == old)
        return AXError::success;
    AtspiEditableText *et = atspi_accessible_get_editable_text_iface(e.object);
    if (!et)
        return AXError::attributeUnsupported;
    GError *err = nullptr;
    QByteArray utf8 = withoutNul(value).toUtf8();
    CallClock call;
    gboolean ok = atspi_editable_text_set_text_contents(et, utf8.constData(), &err);
    if (err)
        g_error_free(err);
    g_object_unref(et);
    return ok && !err ? AXError::success : call.failure();
}

int AtspiAccessibility::insertText(
    const AXElement &element, const QString &currentValue, int location, const QString &text)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    // The offset as the element counts it, learnt from the text before it.
    const int at = std::clamp(location, 0, int(currentValue.size()));
    const bool utf16 = offsetsInUtf16(handle, e.object, currentValue.left(at));
    return insertAt(e.object, utf16 ? at : utf16ToCodePoints(currentValue, at), text, lengthInUtf16(handle, e.object));
}

bool AtspiAccessibility::isSameElement(const AXElement &a, const AXElement &b)
{
    auto *x = dynamic_cast<AtspiElement *>(a.get());
    auto *y = dynamic_cast<AtspiElement *>(b.get());
    if (!x || !y)
        return false;
    if (x->object || y->object)
        return x->object == y->object;
    return x->pid == y->pid;
}

std::optional<bool> AtspiAccessibility::takesText(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    if (AtspiEditableText *et = atspi_accessible_get_editable_text_iface(e.object)) {
        g_object_unref(et);
        return true;
    }
    GError *err = nullptr;
    const AtspiRole r = atspi_accessible_get_role(e.object, &err);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    switch (r) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_SECTION:
        return true;
    default:
        // Terminals and some editors take pasted text without offering editable text.
        return hasState(e.object, ATSPI_STATE_EDITABLE);
    }
}

std::unique_ptr<InsertionWatch> AtspiAccessibility::watchInsertions(const AXElement &element)
{
    AtspiAccessible *object = nullptr;
    {
        AtspiLock lock;
        if (atspiReady())
            object = resolve(element);
    }
    if (!object)
        return nullptr;
    auto watch = std::make_unique<AtspiInsertionWatch>(object);
    if (!watch->start())
        return nullptr;
    return watch;
}

int AtspiAccessibility::setSelectedTextRange(const AXElement &element, AXTextRange range)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    AtspiText *text = atspi_accessible_get_text_iface(e.object);
    if (!text)
        return AXError::attributeUnsupported;
    const int first = std::max(0, range.location);
    const int last = first + std::max(0, range.length);
    auto *handle = dynamic_cast<AtspiElement *>(element.get());
    // The text up to the range's end (counted either way, it holds at least that many UTF-16
    // units) tells how the element counts and is enough to convert the range.
    const bool known = inUtf16Units(handle, e.object);
    const QString prefix = known ? QString() : readPrefix(e.object, last);
    const Units units{prefix, known || offsetsInUtf16(handle, e.object, prefix)};
    int start = units.fromUtf16(first);
    int end = units.fromUtf16(last);
    GError *err = nullptr;
    CallClock call;
    gboolean ok;
    if (start == end) {
        if (atspi_text_get_n_selections(text, nullptr) > 0)
            atspi_text_remove_selection(text, 0, nullptr);
        ok = atspi_text_set_caret_offset(text, start, &err);
    } else if (atspi_text_get_n_selections(text, nullptr) > 0) {
        ok = atspi_text_set_selection(text, 0, start, end, &err);
    } else {
        ok = atspi_text_add_selection(text, start, end, &err);
    }
    if (err)
        g_error_free(err);
    g_object_unref(text);
    return ok && !err ? AXError::success : call.failure();
}

int AtspiAccessibility::setSelectedText(const AXElement &element, const QString &insert)
{
    // The new text goes in after the selection first; the selection is removed only once the
    // text is in, so a write that fails never loses what the user had selected.
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    AtspiText *text = atspi_accessible_get_text_iface(e.object);
    AtspiEditableText *et = atspi_accessible_get_editable_text_iface(e.object);
    if (!text || !et) {
        if (text)
            g_object_unref(text);
        if (et)
            g_object_unref(et);
        return AXError::attributeUnsupported;
    }
    int start = -1;
    int end = -1;
    CallClock call;
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
        if (AtspiRange *r = atspi_text_get_selection(text, 0, nullptr)) {
            start = std::max(0, r->start_offset);
            end = std::max(start, r->end_offset);
            g_free(r);
        }
    } else {
        start = end = atspi_text_get_caret_offset(text, nullptr);
    }
    g_object_unref(text);
    if (start < 0) {
        g_object_unref(et);
        return call.failure();
    }
    const int inserted = insertAt(e.object, end, insert, lengthInUtf16(dynamic_cast<AtspiElement *>(element.get()), e.object));
    if (inserted != AXError::success || end == start) {
        g_object_unref(et);
        return inserted;
    }
    // Offsets before the inserted text are unchanged. The text is in whatever the removal gives:
    // a failed removal must not have it written again.
    GError *err = nullptr;
    const gboolean removed = atspi_editable_text_delete_text(et, start, end, &err);
    if (err)
        g_error_free(err);
    g_object_unref(et);
    return removed && !err ? AXError::success : AXError::selectionKept;
}

std::optional<bool> AtspiAccessibility::hasFocus(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    AtspiStateSet *set = atspi_accessible_get_state_set(e.object);
    if (!set)
        return std::nullopt;
    const bool focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
    g_object_unref(set);
    return focused;
}

int AtspiAccessibility::focus(const AXElement &element)
{
    LockedElement locked(element);
    Ref &e = locked.e;
    if (!e.object)
        return AXError::invalidElement;
    AtspiComponent *component = atspi_accessible_get_component_iface(e.object);
    if (!component)
        return AXError::attributeUnsupported;
    GError *err = nullptr;
    CallClock call;
    const gboolean ok = atspi_component_grab_focus(component, &err);
    if (err)
        g_error_free(err);
    g_object_unref(component);
    return ok && !err ? AXError::success : call.failure();
}

int AtspiAccessibility::raise(const AXElement &window)
{
    QString name;
    qint64 pid = 0;
    {
        AtspiLock lock;
        Ref w(resolve(window));
        lock.about(w.object);
        if (!w.object)
            return AXError::invalidElement;
        gchar *n = atspi_accessible_get_name(w.object, nullptr);
        name = QString::fromUtf8(n);
        g_free(n);
        pid = qint64(atspi_accessible_get_process_id(w.object, nullptr));
    }
    // AT-SPI has no raise of its own; the window manager does it for the matching window.
    WindowSystem &ws = WindowSystem::shared();
    const auto list = ws.windowList();
    for (const WindowInfo &info : list)
        if (info.pid == pid && info.title == name)
            return ws.raiseWindow(info.id) ? AXError::success : AXError::cannotComplete;
    return AXError::cannotComplete;
}

namespace {

// Objects whose insides hold no page: a walk looking for the shown page does not go into them
// (the browser's menus, tool bars and tab strip, which make up most of its own tree).
bool holdsNoPage(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_PAGE_TAB_LIST:
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATUS_BAR:
        return true;
    default:
        return false;
    }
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

// The first object with the role web document below root that is on the screen, outermost first:
// a walk of the tree, call by call, that skips whatever is off the screen (another tab's page) and
// never goes into a page (its frames hold pages of their own). Not every browser answers a search
// of its tree in one call (Chromium answers none), so the tree is walked; the lock is taken for
// each call only.
AtspiAccessible *findShownDocument(AtspiAccessible *root, Search &search)
{
    if (--search.budget < 0 || search.stopped)
        return nullptr;
    gint n = 0;
    {
        AtspiLock lock;
        lock.about(root);
        CallClock call;
        const AtspiRole role = atspi_accessible_get_role(root, nullptr);
        const bool shown = hasState(root, ATSPI_STATE_SHOWING);
        if (search.over(call) || !shown || holdsNoPage(role))
            return nullptr;
        if (role == ATSPI_ROLE_DOCUMENT_WEB)
            return static_cast<AtspiAccessible *>(g_object_ref(root));
        n = atspi_accessible_get_child_count(root, nullptr);
        if (search.over(call))
            return nullptr;
    }
    for (gint i = 0; i < n && !search.stopped; ++i) {
        AtspiAccessible *child = nullptr;
        {
            AtspiLock lock;
            lock.about(root);
            CallClock call;
            child = childAt(root, i);
            search.over(call);
        }
        if (!child)
            continue;
        AtspiAccessible *found = findShownDocument(child, search);
        {
            AtspiLock lock;
            g_object_unref(child);
        }
        if (found)
            return found;
    }
    return nullptr;
}

// Whether an object of a page starts a line of its own: its "display" attribute (as browsers give
// it) says a block. Objects without one flow with the text around them.
bool startsLine(AtspiAccessible *object)
{
    GHashTable *attributes = atspi_accessible_get_attributes(object, nullptr);
    if (!attributes)
        return false;
    const auto *display = static_cast<const char *>(g_hash_table_lookup(attributes, "display"));
    const QByteArray value = display ? QByteArray(display) : QByteArray();
    g_hash_table_unref(attributes);
    return !value.isEmpty() && !value.startsWith("inline") && value != "contents" && value != "none";
}

// The text of a page as a reader goes through it: an object's text holds one object replacement
// character for each object within it (a link, a paragraph), in the order of its hypertext links.
// The lock is taken for each object's calls only.
struct TextWalk {
    QString text;
    int maxLength = 0;
    Search search;
    bool full() const { return int(text.size()) >= maxLength; }
    void newLine()
    {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
    }
};

constexpr char32_t objectReplacement = 0xFFFC;
constexpr int maxTextDepth = 256;
// Beyond what is still wanted, this many characters more are read from one object: the
// replacement characters of the objects within it, each of which may give nothing.
constexpr int textReadSlack = 1024;

void appendText(AtspiAccessible *object, TextWalk &walk, int depth);

// The object that stands for the index-th replacement character of object's text, with a
// reference; nothing when the application gives none.
AtspiAccessible *embeddedObject(AtspiAccessible *object, int index, TextWalk &walk, bool *block)
{
    AtspiLock lock;
    lock.about(object);
    CallClock call;
    AtspiHypertext *hypertext = atspi_accessible_get_hypertext_iface(object);
    if (!hypertext)
        return nullptr;
    AtspiAccessible *child = nullptr;
    if (AtspiHyperlink *link = atspi_hypertext_get_link(hypertext, index, nullptr)) {
        child = atspi_hyperlink_get_object(link, 0, nullptr);
        g_object_unref(link);
    }
    g_object_unref(hypertext);
    *block = child && startsLine(child);
    walk.search.over(call);
    return child;
}

void appendChildren(AtspiAccessible *object, TextWalk &walk, int depth)
{
    gint n = 0;
    {
        AtspiLock lock;
        lock.about(object);
        CallClock call;
        n = atspi_accessible_get_child_count(object, nullptr);
        walk.search.over(call);
    }
    for (gint i = 0; i < n && !walk.full() && !walk.search.stopped; ++i) {
        AtspiAccessible *child = nullptr;
        bool block = false;
        {
            AtspiLock lock;
            lock.about(object);
            CallClock call;
            child = childAt(object, i);
            block = child && startsLine(child);
            walk.search.over(call);
        }
        if (!child)
            continue;
        if (block)
            walk.newLine();
        appendText(child, walk, depth + 1);
        if (block)
            walk.newLine();
        AtspiLock lock;
        g_object_unref(child);
    }
}

void appendText(AtspiAccessible *object, TextWalk &walk, int depth)
{
    if (--walk.search.budget < 0 || walk.search.stopped || walk.full() || depth > maxTextDepth)
        return;
    std::optional<QString> own;
    {
        AtspiLock lock;
        lock.about(object);
        CallClock call;
        if (AtspiText *text = atspi_accessible_get_text_iface(object)) {
            // Gecko gives nothing for a range that ends past the text: the end is the text's own.
            GError *err = nullptr;
            const gint count = atspi_text_get_character_count(text, &err);
            const int wanted = walk.maxLength - int(walk.text.size()) + textReadSlack;
            gchar *s = err ? nullptr : atspi_text_get_text(text, 0, std::min(int(count), wanted), &err);
            if (!err && s)
                own = QString::fromUtf8(s);
            g_free(s);
            if (err)
                g_error_free(err);
            g_object_unref(text);
        }
        walk.search.over(call);
    }
    // An object without text of its own (a frame holding a page) is read through its children.
    if (!own) {
        appendChildren(object, walk, depth);
        return;
    }
    int embedded = 0;
    for (const char32_t c : own->toUcs4()) {
        if (walk.full() || walk.search.stopped)
            return;
        if (c == objectReplacement) {
            bool block = false;
            AtspiAccessible *child = embeddedObject(object, embedded++, walk, &block);
            if (!child)
                continue;
            if (block)
                walk.newLine();
            appendText(child, walk, depth + 1);
            if (block)
                walk.newLine();
            AtspiLock lock;
            g_object_unref(child);
        } else if (c != 0xFEFF) { // Gecko's filler after a character beyond 16 bits
            walk.text += QString::fromUcs4(&c, 1);
        }
    }
}

} // namespace

AXElement AtspiAccessibility::shownWebDocument(const AXElement &window)
{
    if (!atspiReady())
        return nullptr;
    Search search;
    search.budget = maxNodesSearched;
    search.elapsed.start();
    AtspiAccessible *root = nullptr;
    {
        AtspiLock lock;
        pump();
        root = resolve(window);
    }
    if (!root)
        return nullptr;
    AtspiAccessible *found = findShownDocument(root, search);
    AtspiLock lock;
    g_object_unref(root);
    return wrap(found);
}

std::optional<QString> AtspiAccessibility::documentURL(const AXElement &document)
{
    LockedElement locked(document);
    Ref &e = locked.e;
    if (!e.object)
        return std::nullopt;
    AtspiDocument *iface = atspi_accessible_get_document_iface(e.object);
    if (!iface)
        return std::nullopt;
    GHashTable *attributes = atspi_document_get_attributes(iface, nullptr);
    g_object_unref(iface);
    if (!attributes)
        return std::nullopt;
    // Gecko names the address DocURL, Chromium URI.
    std::optional<QString> url;
    for (const char *key : {"DocURL", "URI"}) {
        const auto *value = static_cast<const char *>(g_hash_table_lookup(attributes, key));
        if (value && *value) {
            url = QString::fromUtf8(value);
            break;
        }
    }
    g_hash_table_unref(attributes);
    return url;
}

std::optional<QString> AtspiAccessibility::readableText(const AXElement &element, int maxLength)
{
    if (maxLength <= 0 || !atspiReady())
        return std::nullopt;
    AtspiAccessible *root = nullptr;
    {
        AtspiLock lock;
        pump();
        root = resolve(element);
    }
    if (!root)
        return std::nullopt;
    TextWalk walk;
    walk.maxLength = maxLength;
    walk.search.budget = maxNodesSearched;
    walk.search.elapsed.start();
    appendText(root, walk, 0);
    {
        AtspiLock lock;
        g_object_unref(root);
    }
    QString text = walk.text;
    if (text.size() > maxLength)
        text.truncate(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
