// Finding and clicking the running program's widgets as a screen reader would: through the
// AT-SPI tree of the process, clicks sent with XTest at the element's centre, menu rows chosen
// with XTest keys.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <functional>

namespace atspifind {

// Joins the accessibility bus as a screen reader would, with calls that wait as long as a busy
// machine may make the program take to answer (libatspi's own bound is 800 ms).
void connect();

struct Found {
    AtspiAccessible *element = nullptr; // owned (a reference taken for the caller)
    ~Found()
    {
        if (element)
            g_object_unref(element);
    }
};

using Match = std::function<bool(AtspiAccessible *)>;

QString nameOf(AtspiAccessible *a);
QString roleOf(AtspiAccessible *a);
bool isShowing(AtspiAccessible *a);
// The first element, depth first, of the application with that process id that matches; a reference
// for the caller, or null. Only showing elements and their children are looked at, down to
// maxDepth levels below the application (a shallow walk keeps up with short-lived elements).
AtspiAccessible *findInApp(qint64 pid, const Match &match, int maxDepth = 40);
// Showing, with that name and, when given, that role.
Match named(const QString &name, const QString &role = {});
// Waits until the element shows, up to the timeout.
AtspiAccessible *waitFor(qint64 pid, const Match &match, int timeoutMs = 20000, int maxDepth = 40);
bool clickCentre(AtspiAccessible *a);
// Where the element is on the screen; empty for one without a place.
QRect extentsOf(AtspiAccessible *a);
// Every showing element of the application that says it holds the keyboard focus, each as
// "role \"name\"": a screen reader expects one, the control it just heard of.
QStringList focusedElements(qint64 pid, int maxDepth = 40);
// A screen reader's request to move the keyboard focus onto the element, and its answer.
bool grabFocus(AtspiAccessible *a);
// The element of the application that holds the keyboard focus and shows on screen; null when the
// focus is nowhere on screen. A reference for the caller.
AtspiAccessible *focusedIn(qint64 pid);
// The element's action of that name ("Press", "Toggle", …) done, as a screen reader does it.
bool doAction(AtspiAccessible *a, const QString &actionName);
// The menu that opener pops up, pressed as a screen reader presses it, and its row-th row chosen
// with the keys as a keyboard user chooses it (Down row times, then Return) once the menu shows. A
// menu not up in time, or a choice after which nothing shown matches, is tried again (Escape
// first), up to four times. What shown matched, a reference for the caller; null when it never
// showed, or (a test failure) when opener does not take the press.
AtspiAccessible *chooseInMenu(qint64 pid, AtspiAccessible *opener, int row, const Match &shown);
// The names of the element's actions, in their order.
QStringList actionNames(AtspiAccessible *a);
// What the element's text interface holds; empty without one.
QString textOf(AtspiAccessible *a);
bool isChecked(AtspiAccessible *a);
// What a screen reader learns of an element without going into it: "image, 0 children, not
// focusable".
QString outlineOf(AtspiAccessible *a);
// The outline of the application's element of that name once it shows, or "none named \"name\"".
QString outlineOfNamed(qint64 pid, const QString &name, int timeoutMs);
bool isFocused(AtspiAccessible *a);

// The screen reader's side run on a thread of its own while this process's main loop turns, for
// windows of this process: the bus's questions are answered from that loop. Returns when the
// reader has ended. Only one reader at a time uses the bus from this process.
void asReader(const std::function<void()> &reader);

// The accessibility events of the given kinds ("object:state-changed:focused", "focus:", …)
// from its making on, as a screen reader hears them: what each said and about what element.
class EventLog {
public:
    struct Heard {
        QString type;
        QString name; // of the element it is about, read when it arrived
        QString role;
        int detail1 = 0;
    };
    explicit EventLog(const QStringList &kinds);
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // Listens (the bus's messages handled on this thread) until one event heard matches, up to the
    // timeout; events heard before the index `from` (a size of heard() read earlier) do not count.
    bool waitFor(const std::function<bool(const Heard &)> &match, int timeoutMs, qsizetype from = 0);
    // Listens anew for the same kinds (the programs are told again that someone listens).
    void registerAgain();
    QList<Heard> heard() const { return m_heard; }

private:
    static void received(AtspiEvent *event, void *self);
    QStringList m_kinds;
    AtspiEventListener *m_listener = nullptr;
    QList<Heard> m_heard;
};

// The program starts telling of focus changes some time after a listener joins the bus (longer on
// a busy machine): Tab, then Shift+Tab, pressed until the log, listening for focus changes, hears
// one; the focus ends where it was. False when none came within the bound.
bool waitUntilFocusIsTold(EventLog &log, int boundMs);

// One press of Tab (or Shift+Tab) as a screen reader meets it: the element that holds the focus
// after it (its name and role), every element that then says it holds the focus, and every element
// a focus event after the press said took it, each once ("role \"name\"").
struct TabStop {
    QString name;
    QString role;
    QStringList focused;
    QStringList heard;
};
// What is wrong with a stop as a screen reader meets it: no name, a role that says nothing of what
// it is (a filler, an animation), another element than it saying it holds the focus, a focus event
// about another element or none about it. Empty for a sound stop.
QStringList faultsOf(const TabStop &stop);
// Tab (or Shift+Tab) pressed `presses` times, each stop as met once the focus has moved (or the
// bound has passed). Run by the reader (asReader).
QList<TabStop> walkTabs(qint64 pid, int presses, bool forward, int boundMs);

} // namespace atspifind
