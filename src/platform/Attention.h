#pragma once

// Asking for the user's attention from the background: the window-list entry flashes until the
// user comes to the application, and the terminal bell.
class Attention {
public:
    virtual ~Attention() = default;

    // Until the application is activated.
    virtual void requestAttention() = 0;
    virtual void beep() = 0;

    static Attention &shared();
    // Replaces the shared instance (tests); nullptr restores the desktop one.
    static void setShared(Attention *attention);
};
