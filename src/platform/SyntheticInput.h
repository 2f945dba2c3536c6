#pragma once

#include <QPoint>

// Key and mouse events posted as if the user made them. Positions are global screen
// coordinates with the origin at the top left.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // The paste shortcut (Ctrl+V), after letting go of any modifier the user still holds.
    // False when the events could not be posted.
    virtual bool sendPaste() = 0;
    virtual QPoint mouseLocation() = 0;
    virtual bool moveMouse(QPoint point) = 0;
    virtual bool mouseButton(QPoint point, bool down) = 0;

    static SyntheticInput &shared();
    static void setShared(SyntheticInput *input);
};
