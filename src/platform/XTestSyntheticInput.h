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

private:
    // Every event goes through here: a key tap is told of the program's own keys beforehand.
    bool post(unsigned char keycode, bool down);
    // Lets go of each held modifier key that stands for a modifier outside the shortcut's (X
    // modifier masks); the modifiers of the keys still held.
    unsigned int letGoOfModifiersBut(unsigned int shortcut);

    std::mutex m_mutex;
    Display *m_display = nullptr;
};
