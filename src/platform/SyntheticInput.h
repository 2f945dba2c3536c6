#pragma once

#include <QPoint>
#include <QString>

// Key and mouse events posted as if the user made them. Positions are global screen
// coordinates with the origin at the top left.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Ctrl+V; a terminal takes Ctrl+V as a control character and pastes with Ctrl+Shift+V.
    enum class PasteKeys { standard, terminal };
    static QString keysText(PasteKeys keys);

    // The paste shortcut, after letting go of any modifier the user still holds.
    // False when the events could not be posted.
    virtual bool sendPaste(PasteKeys keys = PasteKeys::standard) = 0;
    virtual QPoint mouseLocation() = 0;
    virtual bool moveMouse(QPoint point) = 0;
    virtual bool mouseButton(QPoint point, bool down) = 0;

    static SyntheticInput &shared();
    static void setShared(SyntheticInput *input);
};
