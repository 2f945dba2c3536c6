#pragma once

#include <QString>

// Whether the application starts when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    virtual bool isEnabled() = 0;
    // False, with the reason in *error, when the change could not be made.
    virtual bool setEnabled(bool enabled, QString *error = nullptr) = 0;

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static LaunchAtLogin &shared();
    static void setShared(LaunchAtLogin *launchAtLogin);
};
