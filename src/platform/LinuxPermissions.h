#pragma once

#include "core/Dispatch.h"
#include "platform/Permissions.h"

#include <QString>

#include <atomic>
#include <memory>

// Permissions on a Linux desktop, each answered by the facility that stands for it:
// accessibility = the AT-SPI bus is enabled in an X11 session; microphone = an audio input exists;
// camera = a video input exists; screen recording = the sound server has a monitor source to capture
// system audio from; automation = the window manager answers for the active window; calendar = the
// user's consent, kept in our settings; location = a positioning source is available. Asked on the
// main thread, screen recording answers from the last probe and starts a new one off that thread.
class LinuxPermissions : public Permissions {
public:
    static inline const QString calendarConsentKey = QStringLiteral("quovell_calendar_access_granted");

    int status(PermissionKind kind) override;
    // Accessibility switches the AT-SPI bus on; calendar asks the user for consent; microphone,
    // camera, screen recording, automation and location have no prompt and report their state.
    void requestAccess(PermissionKind kind, std::function<void(bool granted)> completion) override;

    // True when `pactl list short sources` output names a monitor source.
    static bool hasMonitorSource(const QByteArray &pactlSources);

private:
    // The screen-recording probe runs pactl: off the main thread, on a queue of its own.
    struct Probe {
        SerialQueue queue{QStringLiteral("LinuxPermissions.probe")};
        std::atomic<int> lastScreenRecording{PermissionStatus::notDetermined};
        std::atomic<bool> running{false};
    };
    int screenRecordingStatus();
    static int probeScreenRecording();
    int locationStatus();

    std::shared_ptr<Probe> m_probe = std::make_shared<Probe>();
};
