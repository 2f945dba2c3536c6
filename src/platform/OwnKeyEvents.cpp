/*
 * Counts, per keycode and direction, the key events this program has posted, so that a tap can
 * tell them from the user's. posting adds one for a watched key before the event goes out, and
 * takeOwn takes one off when it comes back; a single mutex guards it all.
 */
#include "platform/OwnKeyEvents.h"

#include <QHash>

#include <mutex>

namespace {

struct Ledger {
    std::mutex mutex;
    const void *tap = nullptr;
    QSet<int> watched;
    // Per keycode and direction, the events posted and not yet received.
    QHash<std::pair<int, bool>, int> pending;
};

Ledger &ledger()
{
    static Ledger l;
    return l;
}

} // namespace

void OwnKeyEvents::watch(const void *tap, const QSet<int> &keycodes)
{
    Ledger &l = ledger();
    std::lock_guard lock(l.mutex);
    l.tap = tap;
    l.watched = keycodes;
    l.pending.clear();
}

void OwnKeyEvents::unwatch(const void *tap)
{
    Ledger &l = ledger();
    std::lock_guard lock(l.mutex);
    // A tap that a later watch has replaced must not clear the newer tap's keys and counts.
    if (l.tap != tap)
        return;
    l.tap = nullptr;
    l.watched.clear();
    l.pending.clear();
}

void OwnKeyEvents::posting(int keycode, bool down)
{
    Ledger &l = ledger();
    std::lock_guard lock(l.mutex);
    if (l.watched.contains(keycode))
        ++l.pending[{keycode, down}];
}

bool OwnKeyEvents::takeOwn(int keycode, bool down)
{
    Ledger &l = ledger();
    std::lock_guard lock(l.mutex);
    const auto it = l.pending.find({keycode, down});
    if (it == l.pending.end())
        return false;
    // After two noted presses of a key, two are taken and a third is reported as not ours. Entries
    // at zero are erased, so one that is found holds at least 1.
    if (--*it == 0)
        l.pending.erase(it);
    return true;
}

int OwnKeyEvents::pending()
{
    Ledger &l = ledger();
    std::lock_guard lock(l.mutex);
    int n = 0;
    for (const int count : std::as_const(l.pending))
        n += count;
    return n;
}
