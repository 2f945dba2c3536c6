#pragma once

#include "platform/Attention.h"

// The window manager's urgency hint on the application's ordinary windows, and the display's bell.
// Main thread only.
class QtAttention : public Attention {
public:
    void requestAttention() override;
    void beep() override;
};
