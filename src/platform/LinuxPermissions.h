#pragma once

#include "core/Dispatch.h"
#include "platform/Permissions.h"

#include <QString>

#include <atomic>
#include <memory>

class Accessibility;

// Permissions on a Linux desktop, each answered by the facility that stands for it:
// accessibility = the AT-SPI bus is enabled in an X11 session; microphone = an audio input exists;
// camera = a video input exists; screen recording = the sound server has a monitor source to capture
// system audio from; automation = the window manager answers for the active window; calendar = the
// user's consent, kept in our settings; location = a positioning source is available. Asked on the
// main thread, microphone and screen recording answer from the last probe and start a new one off
// that thread.
// Answers that cost a round trip are kept and asked again only when the desktop says they changed:
// accessibility when the AT-SPI bus launcher reports IsEnabled changed, screen recording when the
// sound server's devices change.
class LinuxPermissions : public Permissions {
public:
    static inline const QString calendarConsentKey = QStringLiteral("quovell_calendar_access_granted");

    // The accessibility status is the layer's own answer; it must outlive these permissions.
    explicit LinuxPermissions(Accessibility &accessibility);
    ~LinuxPermissions() override;
    LinuxPermissions(const LinuxPermissions &) = delete;
    LinuxPermissions &operator=(const LinuxPermissions &) = delete;

    int status(PermissionKind kind) override;
    // Accessibility switches the AT-SPI bus on; calendar asks the user for consent; microphone,
    // camera, screen recording, automation and location have no prompt and report their state.
    void requestAccess(PermissionKind kind, std::function<void(bool granted)> completion) override;

    // Waits until the probes queued so far have answered (tests).
    void waitForProbes();

    // True when `pactl list short sources` output names a monitor source.
    static bool hasMonitorSource(const QByteArray &pactlSources);

private:
    // The screen-recording probe runs pactl and the accessibility probe asks the AT-SPI bus: off
    // the main thread, on a queue of their own.
    struct Probe {
        SerialQueue queue{QStringLiteral("LinuxPermissions.probe")};
        // Asked by the probes; cleared when the permissions go (the change watch outlives them).
        std::atomic<Accessibility *> layer{nullptr};
        std::atomic<int> lastScreenRecording{PermissionStatus::notDetermined};
        std::atomic<bool> running{false};
        // Set by a device change (and at first): the next question starts a probe.
        std::atomic<bool> screenRecordingStale{true};
        // -1 until known; kept only while the change signal is connected.
        std::atomic<int> accessibility{-1};
        // The last answer of any probe, what the main thread is given while one runs.
        std::atomic<int> lastAccessibility{PermissionStatus::notDetermined};
        std::atomic<bool> accessibilityProbing{false};
        std::atomic<bool> accessibilityWatched{false};
        std::atomic<int> lastMicrophone{PermissionStatus::notDetermined};
        std::atomic<bool> microphoneProbing{false};
        std::atomic<bool> watchesStarted{false};
    };
    // Connects the change notifications, once, on the main thread.
    void startWatches();
    int accessibilityStatus();
    int screenRecordingStatus();
    int microphoneStatus();
    static int probeScreenRecording();
    int locationStatus();

    Accessibility &m_accessibility;
    std::shared_ptr<Probe> m_probe = std::make_shared<Probe>();
};
