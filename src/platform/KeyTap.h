#pragma once

#include <QString>

#include <functional>

// Watches one global trigger key (standing in for fn) without grabbing it: every other application
// keeps receiving the key. Transitions are delivered on the main thread; repeated reports of the same
// state may occur and are the caller's to ignore.
class KeyTap {
public:
    virtual ~KeyTap() = default;

    // Starts watching. False when the mechanism is unavailable (said once in the log); the
    // application then runs without a trigger.
    virtual bool install() = 0;
    // Stops delivering transitions while keeping the watch; enabling again resumes.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isInstalled() const = 0;
    virtual bool isEnabled() const = 0;
    // Name of the key that acts as the trigger (an X keysym name on Linux); empty before install.
    virtual QString triggerKeyName() const = 0;

    // Called with true when the trigger goes down and false when it comes up, with the X server's
    // time of the key event (0 when not known): what the window system recorded can be looked up
    // as it was at that moment.
    std::function<void(bool down, quint32 time)> onTriggerChanged;
};
