#pragma once

#include <QPoint>
#include <QString>

// Key and mouse events posted as if the user made them. Positions are global screen
// coordinates with the origin at the top left.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Ctrl+V; a terminal takes Ctrl+V as a control character and pastes the clipboard with
    // Ctrl+Shift+V; Shift+Insert (selection) pastes one of the two selections in every terminal,
    // also in those with no key for the clipboard, so the text goes to the PRIMARY selection too.
    enum class PasteKeys { standard, terminal, selection };
    static QString keysText(PasteKeys keys);
    // Whether the keys paste the PRIMARY selection rather than the clipboard.
    static bool pastesSelection(PasteKeys keys) { return keys == PasteKeys::selection; }

    // The paste shortcut, after letting go of any modifier the user still holds that is not one of
    // the shortcut's. One that is (Ctrl, when the trigger is Right Ctrl) stays down, and the
    // shortcut still presses and lets go of its own: the user may let go of theirs during the
    // paste. False when the events could not be posted.
    virtual bool sendPaste(PasteKeys keys = PasteKeys::standard) = 0;
    virtual QPoint mouseLocation() = 0;
    virtual bool moveMouse(QPoint point) = 0;
    virtual bool mouseButton(QPoint point, bool down) = 0;

    static SyntheticInput &shared();
    static void setShared(SyntheticInput *input);
};
