#pragma once

#include <functional>

// The privacy permissions the application asks for.
enum class PermissionKind { accessibility, microphone, camera, screenRecording, automation, calendar, location };

// Authorisation values as the callers compare them.
namespace PermissionStatus {
constexpr int notDetermined = 0;
constexpr int restricted = 1;
constexpr int denied = 2;
constexpr int authorized = 3;
}

// Whether the desktop gives this process what a permission stands for, and how to ask for it.
// status() may block briefly (a D-Bus or window-system round trip); automation's probe in
// particular is meant to be run off the main thread.
class Permissions {
public:
    virtual ~Permissions() = default;

    // One of the PermissionStatus values.
    virtual int status(PermissionKind kind) = 0;
    // Asks for access where the desktop has a way to; otherwise reports the current state. The
    // completion receives whether access is granted, on any thread.
    virtual void requestAccess(PermissionKind kind, std::function<void(bool granted)> completion) = 0;

    bool isGranted(PermissionKind kind) { return status(kind) == PermissionStatus::authorized; }

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static Permissions &shared();
    static void setShared(Permissions *permissions);
};
