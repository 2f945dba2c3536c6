/*
 * Finds, reads and drives the elements of a program, chosen by process id, over the AT-SPI
 * accessibility bus, and checks what it tells while Tab moves through it. connect comes before the
 * calls that ask the bus. Searches go down from the desktop into the matching application and
 * return an element with a reference the caller must release; its text, extents, states and
 * actions are then asked of it. For each Tab press, walkTabs records two accounts of the focus,
 * the events an EventLog heard and the states found in the tree, and faultsOf compares them.
 */
#include "support/AtspiFind.h"

#include "support/EndToEndRig.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <X11/keysym.h>

namespace atspifind {

// A failed call gives a null string, read here as an empty name. The string belongs to the caller
// and is freed once copied.
QString nameOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_name(a, nullptr);
    const QString s = QString::fromUtf8(n ? n : "");
    g_free(n);
    return s;
}

QString roleOf(AtspiAccessible *a)
{
    gchar *n = atspi_accessible_get_role_name(a, nullptr);
    const QString s = QString::fromUtf8(n ? n : "");
    g_free(n);
    return s;
}

bool isShowing(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return showing;
}

namespace {
// Goes depth first, so the first match in tree order wins. The match is asked before the showing
// check: a hidden element can itself be returned unless match refuses it, as named does, and only
// its descendants are skipped. The application, at depth 0, is searched whether it says it shows
// or not.
AtspiAccessible *findIn(AtspiAccessible *node, const Match &match, int depth, int maxDepth)
{
    if (depth > maxDepth)
        return nullptr;
    if (match(node)) {
        g_object_ref(node);
        return node;
    }
    // A hidden element's descendants are hidden too: the tabs not shown are not walked.
    if (depth > 0 && !isShowing(node))
        return nullptr;
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        // A hit took its own reference in the deeper call, so releasing the child leaves it valid
        // even when the child is the hit.
        AtspiAccessible *hit = findIn(child, match, depth + 1, maxDepth);
        g_object_unref(child);
        if (hit)
            return hit;
    }
    return nullptr;
}
} // namespace

AtspiAccessible *findInApp(qint64 pid, const Match &match, int maxDepth)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *hit = nullptr;
    const int n = atspi_accessible_get_child_count(desktop, nullptr);
    // An application with the right process id but no match does not end the search: another entry
    // may carry the same id.
    for (int i = 0; i < n && !hit; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == guint(pid))
            hit = findIn(app, match, 0, maxDepth);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return hit;
}

namespace {
// Goes on below a focused element, so a container and its child that both claim the focus give two
// entries.
void collectFocused(AtspiAccessible *node, int depth, int maxDepth, QStringList &out)
{
    if (depth > maxDepth || (depth > 0 && !isShowing(node)))
        return;
    if (isFocused(node))
        out << QStringLiteral("%1 \"%2\"").arg(roleOf(node), nameOf(node));
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        collectFocused(child, depth + 1, maxDepth, out);
        g_object_unref(child);
    }
}
} // namespace

QStringList focusedElements(qint64 pid, int maxDepth)
{
    QStringList out;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    const int n = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == guint(pid))
            collectFocused(app, 0, maxDepth, out);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return out;
}

// The showing state is asked last, so only elements with the right name and role cost that extra
// call. An empty role accepts any.
Match named(const QString &name, const QString &role)
{
    return [name, role](AtspiAccessible *a) {
        return nameOf(a) == name && (role.isEmpty() || roleOf(a) == role) && isShowing(a);
    };
}

AtspiAccessible *waitFor(qint64 pid, const Match &match, int timeoutMs, int maxDepth)
{
    AtspiAccessible *hit = nullptr;
    // The assignment keeps the reference from the poll that succeeds; after a timeout hit is null.
    waitUntil([&] { return (hit = findInApp(pid, match, maxDepth)) != nullptr; }, timeoutMs);
    return hit;
}

// Without a component interface or an answer the rectangle is empty, which clickCentre takes as
// nothing to click.
QRect extentsOf(AtspiAccessible *a)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(a);
    if (!component)
        return {};
    AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (!r)
        return {};
    const QRect rect(r->x, r->y, r->width, r->height);
    g_free(r);
    return rect;
}

bool grabFocus(AtspiAccessible *a)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(a);
    if (!component)
        return false;
    const bool taken = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return taken;
}

AtspiAccessible *focusedIn(qint64 pid)
{
    return findInApp(pid, [](AtspiAccessible *a) { return isFocused(a); });
}

bool clickCentre(AtspiAccessible *a)
{
    // An element at 10,20 that is 100 wide and 30 high is clicked at 59,34, since QRect counts its
    // last column as 109 and its last row as 49.
    const QRect r = extentsOf(a);
    return !r.isEmpty() && clickAt(r.center());
}

QStringList actionNames(AtspiAccessible *a)
{
    QStringList names;
    AtspiAction *action = atspi_accessible_get_action_iface(a);
    if (!action)
        return names;
    const int n = atspi_action_get_n_actions(action, nullptr);
    for (int i = 0; i < n; ++i) {
        gchar *name = atspi_action_get_action_name(action, i, nullptr);
        // An action without a name keeps its place as an empty string, because doAction uses the
        // position in this list as the action's index.
        names << QString::fromUtf8(name ? name : "");
        g_free(name);
    }
    g_object_unref(action);
    return names;
}

void connect()
{
    atspi_init();
    // Bounds how long a call waits for a program that does not answer; -1 turns off the separate
    // allowance for programs just started.
    atspi_set_timeout(EndToEndRig::scaled(5000), -1);
}

bool doAction(AtspiAccessible *a, const QString &actionName)
{
    const int index = int(actionNames(a).indexOf(actionName));
    if (index < 0)
        return false;
    AtspiAction *action = atspi_accessible_get_action_iface(a);
    if (!action)
        return false;
    const bool done = atspi_action_do_action(action, index, nullptr);
    g_object_unref(action);
    return done;
}

// Tries up to four times to open the menu by its Press action and pick a row by keys, until shown
// finds what the choice brings up. row is the number of Down presses before Return, so 0 takes
// what the menu has current on opening. An opener that refuses the press fails the test at once;
// running out of attempts only returns null, which the caller must check.
AtspiAccessible *chooseInMenu(qint64 pid, AtspiAccessible *opener, int row, const Match &shown)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Counted before the press, so that a popup already on screen is not taken for this menu.
        const int popupsBefore = popupsShown();
        if (!doAction(opener, QStringLiteral("Press"))) {
            ADD_FAILURE() << "the menu's opener \"" << nameOf(opener).toStdString() << "\" did not take the press";
            return nullptr;
        }
        // The keys go to the menu once it shows.
        if (!waitUntil([&] { return popupsShown() > popupsBefore; }, EndToEndRig::scaled(10000)))
            continue;
        for (int i = 0; i < row; ++i)
            pressKey(XK_Down);
        pressKey(XK_Return);
        if (AtspiAccessible *found = waitFor(pid, shown, 8000))
            return found;
        // Closes a menu still open after the failed choice, so the next press opens it afresh.
        pressKey(XK_Escape);
    }
    return nullptr;
}

QString textOf(AtspiAccessible *a)
{
    AtspiText *text = atspi_accessible_get_text_iface(a);
    if (!text)
        return {};
    const int n = atspi_text_get_character_count(text, nullptr);
    // The offsets count characters, not bytes, so 0 to n spans the whole text.
    gchar *s = atspi_text_get_text(text, 0, n, nullptr);
    const QString out = QString::fromUtf8(s ? s : "");
    g_free(s);
    g_object_unref(text);
    return out;
}

bool isChecked(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool checked = states && atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
    if (states)
        g_object_unref(states);
    return checked;
}

// A check box without children that can take the focus reads "check box, 0 children, focusable".
QString outlineOf(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool focusable = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
    if (states)
        g_object_unref(states);
    return QStringLiteral("%1, %2 children, %3")
        .arg(roleOf(a))
        .arg(atspi_accessible_get_child_count(a, nullptr))
        .arg(focusable ? QStringLiteral("focusable") : QStringLiteral("not focusable"));
}

QString outlineOfNamed(qint64 pid, const QString &name, int timeoutMs)
{
    Found element{waitFor(pid, named(name), timeoutMs)};
    return element.element ? outlineOf(element.element) : QStringLiteral("none named \"%1\"").arg(name);
}

bool isFocused(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    if (states)
        g_object_unref(states);
    return focused;
}

// Runs reader on a second thread while this one keeps handling Qt events. A reader asking about
// this process's own widgets blocks until they answer, and they answer from this thread's event
// loop; on one thread the call would wait for itself. The return comes only after the join, so
// reader may use the caller's locals by reference.
void asReader(const std::function<void()> &reader)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        reader();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread.join();
}

EventLog::EventLog(const QStringList &kinds) : m_kinds(kinds)
{
    // The listener holds a bare pointer to this log, so the log must stay at its address until the
    // destructor has deregistered it.
    m_listener = atspi_event_listener_new(&EventLog::received, this, nullptr);
    for (const QString &kind : m_kinds)
        atspi_event_listener_register(m_listener, kind.toUtf8().constData(), nullptr);
}

EventLog::~EventLog()
{
    for (const QString &kind : m_kinds)
        atspi_event_listener_deregister(m_listener, kind.toUtf8().constData(), nullptr);
    g_object_unref(m_listener);
}

void EventLog::registerAgain()
{
    // The registry tells the programs again that someone listens: one that missed it (on a busy
    // bus) starts telling.
    for (const QString &kind : m_kinds)
        atspi_event_listener_deregister(m_listener, kind.toUtf8().constData(), nullptr);
    for (const QString &kind : m_kinds)
        atspi_event_listener_register(m_listener, kind.toUtf8().constData(), nullptr);
}

// Runs for events from any program on the bus, without filtering by process. Name and role are
// asked when the event is handled, not when it was sent, and stay empty for an event without a
// source. The handler owns the event and frees it.
void EventLog::received(AtspiEvent *event, void *self)
{
    Heard heard;
    heard.type = QString::fromUtf8(event->type);
    heard.detail1 = event->detail1;
    if (event->source) {
        heard.name = nameOf(event->source);
        heard.role = roleOf(event->source);
    }
    static_cast<EventLog *>(self)->m_heard.append(heard);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Looks through entries from position from onwards, then turns the main context so that received
// can append more, on this same thread and so without a lock. Entries are tested before the clock,
// so one already heard counts even with a timeout of 0. A match that is never true makes this a
// plain way to keep listening for timeoutMs.
bool EventLog::waitFor(const std::function<bool(const Heard &)> &match, int timeoutMs, qsizetype from)
{
    QElapsedTimer t;
    t.start();
    qsizetype seen = from;
    while (true) {
        for (; seen < m_heard.size(); ++seen)
            if (match(m_heard.at(seen)))
                return true;
        if (t.elapsed() > timeoutMs)
            return false;
        // The bus's messages reach the listener from the default context, which this thread turns.
        if (!g_main_context_iteration(nullptr, FALSE))
            QThread::msleep(5);
    }
}

// A sound stop named Save with role "button" has exactly one entry, button "Save", in both focused
// and heard. A second focused element, a missing event or an event naming something else breaks
// that equality and adds a fault. One stop can collect several faults, and an empty list means
// none.
QStringList faultsOf(const TabStop &stop)
{
    static const QStringList sayNothing = {QStringLiteral("filler"), QStringLiteral("animation"), QStringLiteral("unknown"),
                                           QStringLiteral("invalid"), QString()};
    const QString element = QStringLiteral("%1 \"%2\"").arg(stop.role, stop.name);
    QStringList faults;
    if (stop.name.trimmed().isEmpty())
        faults << element + QStringLiteral(" has no name");
    if (sayNothing.contains(stop.role))
        faults << element + QStringLiteral(" reads as a ") + (stop.role.isEmpty() ? QStringLiteral("nothing") : stop.role);
    if (stop.focused != QStringList{element})
        faults << element + QStringLiteral(": focused are ") + stop.focused.join(QStringLiteral(", "));
    if (stop.heard != QStringList{element})
        faults << element + QStringLiteral(": focus events named ")
                + (stop.heard.isEmpty() ? QStringLiteral("nothing") : stop.heard.join(QStringLiteral(", ")));
    return faults;
}

bool waitUntilFocusIsTold(EventLog &log, int boundMs)
{
    QElapsedTimer waited;
    waited.start();
    const auto took = [](const EventLog::Heard &h) { return h.detail1 == 1; };
    // Each round goes one stop on and one back, which leaves the focus where it was while giving
    // the program a change to tell. Every third silent round registers again. The bound is checked
    // between rounds only, so the last one may run past it.
    for (int round = 1; waited.elapsed() < boundMs; ++round) {
        const qsizetype from = log.heard().size();
        pressKey(XK_Tab);
        pressKey(XK_Tab, true);
        if (log.waitFor(took, 1000, from)) {
            // Both moves told, before the walk begins.
            log.waitFor([](const EventLog::Heard &) { return false; }, 300);
            return true;
        }
        if (round % 3 == 0)
            log.registerAgain();
    }
    return false;
}

QList<TabStop> walkTabs(qint64 pid, int presses, bool forward, int boundMs)
{
    QList<TabStop> stops;
    EventLog log({QStringLiteral("object:state-changed:focused")});
    if (!waitUntilFocusIsTold(log, 4 * boundMs))
        ADD_FAILURE() << "the program never told of a focus change";
    const auto took = [](const EventLog::Heard &h) { return h.detail1 == 1; };
    for (int i = 0; i < presses; ++i) {
        // Taken before the key is sent, so that even an event arriving at once belongs to this
        // press and earlier ones do not.
        const qsizetype from = log.heard().size();
        pressKey(XK_Tab, !forward);
        // The result is not needed: a press that nobody tells of leaves heard empty, which
        // faultsOf reports.
        log.waitFor(took, boundMs, from);
        // What comes right after it (the element that lost the focus, a second taker) is heard too.
        log.waitFor([](const EventLog::Heard &) { return false; }, 150);
        TabStop stop;
        for (const EventLog::Heard &h : log.heard().mid(from))
            if (took(h))
                stop.heard << QStringLiteral("%1 \"%2\"").arg(h.role, h.name);
        // One element telling twice counts once; a different second taker stays in the list and
        // shows as a fault.
        stop.heard.removeDuplicates();
        // Gives the first focused element in tree order, or none, which leaves name and role
        // empty; focusedElements below also brings out any others.
        Found focus{focusedIn(pid)};
        if (focus.element) {
            stop.name = nameOf(focus.element);
            stop.role = roleOf(focus.element);
        }
        stop.focused = focusedElements(pid);
        stops << stop;
    }
    return stops;
}

} // namespace atspifind
