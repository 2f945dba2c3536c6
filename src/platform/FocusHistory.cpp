#include "platform/FocusHistory.h"

namespace {

// A press's capture looks back milliseconds to seconds; this many changes cover far more.
constexpr qsizetype keptChanges = 64;
// Activations asked for and never seen (the window went, the window manager refused) are let go of.
constexpr qsizetype keptRequests = 8;

// Server times wrap: a time is before another when the distance forward from it is under half the clock.
bool before(quint32 a, quint32 b)
{
    return qint32(a - b) < 0;
}

} // namespace

FocusHistory::FocusHistory(quint64 focused)
{
    m_changes.append(Change{0, focused, false, true});
}

void FocusHistory::activationRequested(quint64 window)
{
    if (!window || window == focused() || m_requested.contains(window))
        return;
    m_requested.append(window);
    if (m_requested.size() > keptRequests)
        m_requested.removeFirst();
}

void FocusHistory::changed(quint32 time, quint64 window)
{
    // The window manager lets go of the focus before it gives it to the window asked for.
    const bool own = window ? m_requested.removeAll(window) > 0 : !m_requested.isEmpty();
    m_changes.append(Change{time, window, own, false});
    if (m_changes.size() > keptChanges)
        m_changes.removeFirst();
}

quint64 FocusHistory::focused() const
{
    return m_changes.isEmpty() ? 0 : m_changes.last().window;
}

std::optional<quint64> FocusHistory::windowBeforeOwnActivation(quint32 time) const
{
    if (!time)
        return std::nullopt;
    bool known = false;
    quint64 atEvent = 0;
    bool movedByUs = false;
    for (const Change &c : m_changes) {
        if (c.initial || before(c.time, time)) {
            known = true;
            // None in between two activations: the window left is still the one the user sees.
            if (c.window)
                atEvent = c.window;
        } else if (c.own && c.window != atEvent) {
            movedByUs = true;
        }
    }
    if (!known || !atEvent || !movedByUs)
        return std::nullopt;
    return atEvent;
}
