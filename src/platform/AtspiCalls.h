#pragma once

// libatspi pulls in GLib, whose headers must come before Qt's keyword macros.
#include <atspi/atspi.h>

#include "platform/Accessibility.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>

// How the AT-SPI layer calls into libatspi: under the library's lock, with its connections served
// on a private context, each call into another application bounded in time, and the elements it
// hands out. Shared by the layer's finding, reading and writing; nothing outside it includes this.
namespace atspi {

// Every call into another application is bounded: libatspi would otherwise wait up to 15 s for an
// application it first saw less than 15 s ago. A search as a whole has a bound of its own.
constexpr int callTimeoutMs = 1000;
constexpr int searchBoundMs = 5000;
constexpr int maxNodesSearched = 4000;

std::recursive_mutex &libraryLock();
// Services the library's pending replies and events (under the lock).
void pump();
// Moves the connections libatspi may have opened (those of the desktop's applications and also's)
// to the private context the layer pumps.
void keepConnectionsOnPrivateContext(AtspiAccessible *also);

// The library's lock; whatever ran under it may have opened a connection, which is moved off the
// default context before the lock is let go: every application's on the desktop and that of the
// object the call was about.
class AtspiLock {
public:
    AtspiLock();
    ~AtspiLock();
    void about(AtspiAccessible *object);
    AtspiLock(const AtspiLock &) = delete;
    AtspiLock &operator=(const AtspiLock &) = delete;

private:
    AtspiAccessible *m_about = nullptr;
};

// Connects to the accessibility bus, once, at the first call that needs it (which may wait for the
// bus to start, so never when the layer is made).
bool atspiReady();

// Application objects by process id, found once by walking the desktop.
QHash<qint64, AtspiAccessible *> &applications();

// Calls that used up their bound, counted once each.
extern std::atomic<int> slowCallCount;

// How long one call took; a failed call that used up its bound timed out. A call seen to have used
// it up is counted once.
class CallClock {
public:
    CallClock() { m_timer.start(); }
    bool slow() const;
    int failure() const { return slow() ? AXError::timedOut : AXError::cannotComplete; }

private:
    QElapsedTimer m_timer;
    mutable bool m_counted = false;
};

struct AtspiElement : AccessibleElement {
    AtspiAccessible *object = nullptr; // own reference
    qint64 pid = 0;                    // set for application elements, resolved on use
    std::optional<bool> utf16;         // whether its offsets count UTF-16 units, once its text told
    std::optional<bool> qtAdaptor;     // whether its application speaks through Qt's own adaptor
    ~AtspiElement() override;
};

AXElement wrap(AtspiAccessible *object);
bool hasState(AtspiAccessible *object, AtspiStateType state);
// A string the library answered with, both it and the error taken: nothing when the call failed
// (err set) or gave no string.
std::optional<QString> takeString(gchar *s, GError *err);
// The application object of pid on the desktop, with a reference; never our own process, whose
// accessibility bridge answers on the thread that would be waiting here.
AtspiAccessible *findApplication(qint64 pid);
// The element's object with a reference; application elements are looked up by their pid.
AtspiAccessible *resolve(const AXElement &element);
// The index-th child of parent, with a reference, asked for again when Chromium did not give it.
AtspiAccessible *childAt(AtspiAccessible *parent, gint index);
// The application's children are its top-level windows, whatever role the toolkit gives them
// (Qt reports a plain top-level widget as a filler).
QList<AtspiAccessible *> topLevels(AtspiAccessible *app);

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

// use(part) with what get gives for the object (one of its interfaces, or its state set), let go
// of once use is done; missing when the object gives nothing. Runs under the caller's lock.
template <typename Part, typename Use, typename Result = std::invoke_result_t<Use &, Part *>>
Result withPart(AtspiAccessible *object, Part *(*get)(AtspiAccessible *), Use &&use,
    std::type_identity_t<Result> missing = {})
{
    Part *part = get(object);
    if (!part)
        return missing;
    Result out = use(part);
    g_object_unref(part);
    return out;
}

// use(object, part) for an element: under its LockedElement, with what get gives for its object,
// let go of once use is done. noElement when the element resolves to no object, noPart when the
// object gives nothing.
template <typename Part, typename Use, typename Result = std::invoke_result_t<Use &, AtspiAccessible *, Part *>>
Result withElementPart(const AXElement &element, Part *(*get)(AtspiAccessible *), Use &&use,
    std::type_identity_t<Result> noElement = {}, std::type_identity_t<Result> noPart = {})
{
    LockedElement locked(element);
    AtspiAccessible *object = locked.e.object;
    if (!object)
        return noElement;
    return withPart(object, get, [&](Part *part) { return use(object, part); }, noPart);
}

// The same for a call answering with an AXError: an element without an object is invalid, one
// without the part does not support the call.
template <typename Part, typename Use>
int callElementPart(const AXElement &element, Part *(*get)(AtspiAccessible *), Use &&use)
{
    return withElementPart(
        element, get, std::forward<Use>(use), AXError::invalidElement, AXError::attributeUnsupported);
}

// A walk of another application's objects, call by call.
struct Search {
    int budget = 0;
    QElapsedTimer elapsed;
    bool stopped = false;
    Search() { elapsed.start(); }
    explicit Search(int nodes) : budget(nodes) { elapsed.start(); }
    // Stops at the bound, when the nodes run out, or after a call the application took its
    // whole time bound to answer (it is busy or hung: more calls would only wait as long).
    bool over(const CallClock &call)
    {
        stopped = stopped || call.slow() || elapsed.elapsed() > searchBoundMs || budget < 0;
        return stopped;
    }
};

} // namespace atspi
