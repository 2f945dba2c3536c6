#pragma once

#include <QSet>

// Key events this program posts itself (the keys of a paste, the release of a modifier the user
// holds that would change the paste into another shortcut). The X server reports them to a key tap
// exactly as it reports the user's own keys from the same XTest device (remote desktops and
// automation tools type through it too), so the tap is told of each one beforehand: it takes as
// many of the events of its keys as were noted here for this program's and reports the rest.
// Thread-safe; only keys a tap watches are noted.
class OwnKeyEvents {
public:
    // The keycodes one tap watches; it stops noting when that tap stops watching.
    static void watch(const void *tap, const QSet<int> &keycodes);
    static void unwatch(const void *tap);

    // Called right before an event is posted.
    static void posting(int keycode, bool down);
    // Whether the event the tap received from the XTest device is one noted as this program's; a
    // noted event is taken once.
    static bool takeOwn(int keycode, bool down);
    // Events noted and not yet received.
    static int pending();
};
