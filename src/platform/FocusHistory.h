#pragma once

#include <QList>

#include <optional>

// Which window had the focus when, by the X server's clock (milliseconds, wrapping after 49 days,
// the clock input events carry), and which of those changes this program made itself by asking
// for a window to be activated. A capture made moments after a key went down tells from it the
// window the user was in from one this program brought forward in between. Not thread-safe: its
// owner serialises the calls.
class FocusHistory {
public:
    // The focus before any change was seen (0: none).
    explicit FocusHistory(quint64 focused = 0);

    // This program is about to ask for the window to be activated: the next change to it is its own.
    void activationRequested(quint64 window);
    // The focus went to the window (0: to none, as between two activations) at that server time.
    void changed(quint32 time, quint64 window);
    // The window focused after the last change seen.
    quint64 focused() const;

    // When this program brought another window forward at or after the server time of an input
    // event: the window that had the focus at that event. Nothing otherwise, and for time 0 (not
    // known), or when the focus at that time is no longer known.
    std::optional<quint64> windowBeforeOwnActivation(quint32 time) const;

private:
    struct Change {
        quint32 time = 0;
        quint64 window = 0;
        bool own = false;
        bool initial = false; // the focus found at the start, of no known time
    };

    QList<Change> m_changes;
    // Windows this program asked to activate whose activation has not been seen yet.
    QList<quint64> m_requested;
};
