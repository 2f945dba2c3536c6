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
    void releaseHeldModifiers();

    std::mutex m_mutex;
    Display *m_display = nullptr;
};
