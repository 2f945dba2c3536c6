#include "platform/AtspiCalls.h"

#include "platform/AtspiAccessibility.h"
#include "platform/WindowSystem.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>

// Finding: applications, their windows, the focused element and the page shown. Reading is in
// AtspiAccessibilityReading.cpp, writing text in AtspiAccessibilityWriting.cpp.

using namespace atspi;

namespace {

// What a walk does at an object, judged under the library's lock.
enum class Visit { found, skip, descend };

// The first object below root (root included) that judge finds, with a reference: a walk of the
// tree, depth first, call by call, that goes into what judge descends into. The lock is taken for
// each call only, so a long walk never holds up another thread's insertion for more than one call.
using Judge = Visit (*)(AtspiAccessible *object);

AtspiAccessible *findInTree(AtspiAccessible *root, Search &search, Judge judge)
{
    if (--search.budget < 0 || search.stopped)
        return nullptr;
    gint n = 0;
    {
        AtspiLock lock;
        lock.about(root);
        CallClock call;
        const Visit visit = judge(root);
        const bool over = search.over(call);
        if (visit == Visit::found)
            return static_cast<AtspiAccessible *>(g_object_ref(root));
        if (over || visit == Visit::skip)
            return nullptr;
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
        AtspiAccessible *found = findInTree(child, search, judge);
        {
            AtspiLock lock;
            g_object_unref(child);
        }
        if (found)
            return found;
    }
    return nullptr;
}

Visit focusedOne(AtspiAccessible *object)
{
    return hasState(object, ATSPI_STATE_FOCUSED) ? Visit::found : Visit::descend;
}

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

// The first object with the role web document that is on the screen, outermost first: the walk
// skips whatever is off the screen (another tab's page) and never goes into a page (its frames hold
// pages of their own). Not every browser answers a search of its tree in one call (Chromium answers
// none), so the tree is walked.
Visit shownDocument(AtspiAccessible *object)
{
    const AtspiRole role = atspi_accessible_get_role(object, nullptr);
    if (!hasState(object, ATSPI_STATE_SHOWING) || holdsNoPage(role))
        return Visit::skip;
    return role == ATSPI_ROLE_DOCUMENT_WEB ? Visit::found : Visit::descend;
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
    Search search(maxNodesSearched);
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
            found = findInTree(w, search, focusedOne);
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

int AtspiAccessibility::focus(const AXElement &element)
{
    return callElementPart(element, atspi_accessible_get_component_iface,
        [](AtspiAccessible *, AtspiComponent *component) {
            GError *err = nullptr;
            CallClock call;
            const gboolean ok = atspi_component_grab_focus(component, &err);
            if (err)
                g_error_free(err);
            return ok && !err ? AXError::success : call.failure();
        });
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

AXElement AtspiAccessibility::shownWebDocument(const AXElement &window)
{
    if (!atspiReady())
        return nullptr;
    Search search(maxNodesSearched);
    AtspiAccessible *root = nullptr;
    {
        AtspiLock lock;
        pump();
        root = resolve(window);
    }
    if (!root)
        return nullptr;
    AtspiAccessible *found = findInTree(root, search, shownDocument);
    AtspiLock lock;
    g_object_unref(root);
    return wrap(found);
}
