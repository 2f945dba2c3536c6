#pragma once

#include "platform/SyntheticInput.h"

#include <mutex>

typedef struct _XDisplay Display;

// Key and pointer events through the XTest extension on a display connection of its own.
class XTestSyntheticInput : public SyntheticInput {
public:
    XTestSyntheticInput();
    ~XTestSyntheticInput() override;

    bool sendPaste(PasteKeys keys = PasteKeys::standard) override;
    QPoint mouseLocation() override;
    bool moveMouse(QPoint point) override;
    bool mouseButton(QPoint point, bool down) override;

    // Shared with every other key this program posts on a display of its own (a pressed key):
    // every event goes through postKey, so a key tap is told of the program's own keys beforehand.
    static bool postKey(Display *display, unsigned char keycode, bool down, unsigned long delayMs = 0);
    // Lets go of each held modifier key that stands for a modifier outside the shortcut's (X
    // modifier masks); the modifiers of the keys still held.
    static unsigned int letGoOfModifiersBut(Display *display, unsigned int shortcut);

protected:
    // Every key event of a paste goes through here.
    virtual bool post(unsigned char keycode, bool down) { return postKey(m_display, keycode, down); }

private:
    std::mutex m_mutex;
    Display *m_display = nullptr;
};
