/*
 * Answers each permission question from a desktop facility: the accessibility bus, the sound
 * server, media and positioning devices, the window system or a stored consent. Accessibility,
 * microphone and screen recording are asked directly off the main thread; on it they return the
 * last known value and may queue a probe whose result a later question sees. Queued work and
 * watches share the Probe, not this object, so they can outlive it. Requests answer through a
 * completion, and only the calendar one shows a dialog here.
 */
#include "platform/LinuxPermissions.h"

#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/AudioDevices.h"
#include "platform/AudioPlayer.h"
#include "platform/ProcessRunner.h"
#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QTimer>
#include <QGeoPositionInfoSource>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QStandardPaths>

#include <memory>

namespace {
int grantedOrDenied(bool granted)
{
    return granted ? PermissionStatus::authorized : PermissionStatus::denied;
}
}

LinuxPermissions::LinuxPermissions(Accessibility &accessibility)
    : m_accessibility(accessibility)
{
    m_probe->layer = &accessibility;
}

LinuxPermissions::~LinuxPermissions()
{
    // Probes and the change watch hold the Probe through their own shared_ptr and may run later;
    // null tells them to skip the question.
    m_probe->layer = nullptr;
}

bool LinuxPermissions::hasMonitorSource(const QByteArray &pactlSources)
{
    for (const QByteArray &line : pactlSources.split('\n')) {
        // Columns are separated by tabs, with the source name second. A name such as
        // "speakers.monitor" matches and "usb-mic" does not; lines with fewer than two columns,
        // like the empty one after the last newline, are passed over.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2 && fields.at(1).trimmed().endsWith(".monitor"))
            return true;
    }
    return false;
}

void LinuxPermissions::startWatches()
{
    // The exchange lets one caller through, so questions from several threads set up a single
    // timer and device watcher.
    if (m_probe->watchesStarted.exchange(true))
        return;
    std::shared_ptr<Probe> probe = m_probe;
    Dispatch::main([probe] {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        // The launcher reports IsEnabled (and the screen reader flag) with PropertiesChanged on
        // the session bus; any change asks again, off the main thread.
        auto *a11yChanged = new QTimer(app);
        // A burst of signals restarts the pending timer and so ends in one probe. start() takes
        // none of the signal's arguments, which lets D-Bus connect to it directly.
        a11yChanged->setSingleShot(true);
        a11yChanged->setInterval(0);
        QObject::connect(a11yChanged, &QTimer::timeout, a11yChanged, [probe] {
            probe->queue.async([probe] {
                if (Accessibility *layer = probe->layer.load())
                    probe->accessibility = grantedOrDenied(layer->isTrusted());
            });
        });
        // If the connection fails this stays false, and accessibilityStatus() keeps asking the
        // layer instead of relying on a kept answer.
        probe->accessibilityWatched = QDBusConnection::sessionBus().connect(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), a11yChanged, SLOT(start()));
        // A monitor source comes and goes with its output device.
        AudioPlayer::selectMediaBackend();
        auto *devices = new QMediaDevices(app);
        // Only marks the answer as outdated; pactl runs when the status is next asked for.
        auto stale = [probe] { probe->screenRecordingStale = true; };
        QObject::connect(devices, &QMediaDevices::audioInputsChanged, devices, stale);
        QObject::connect(devices, &QMediaDevices::audioOutputsChanged, devices, stale);
    });
}

int LinuxPermissions::accessibilityStatus()
{
    startWatches();
    std::shared_ptr<Probe> probe = m_probe;
    if (probe->accessibilityWatched) {
        const int known = probe->accessibility;
        if (known >= 0)
            return known;
    }
    if (!Dispatch::isMainThread()) {
        const int status = grantedOrDenied(m_accessibility.isTrusted());
        probe->lastAccessibility = status;
        // Stored only under the watch: a value kept from before the signal was connected could
        // have missed a change and would later be believed.
        if (probe->accessibilityWatched)
            probe->accessibility = status;
        return status;
    }
    // The main thread never waits for the accessibility bus (the first question starts it): it
    // gets the last answer while a probe asks again.
    if (!probe->accessibilityProbing.exchange(true)) {
        probe->queue.async([probe] {
            if (Accessibility *layer = probe->layer.load()) {
                const int status = grantedOrDenied(layer->isTrusted());
                probe->lastAccessibility = status;
                if (probe->accessibilityWatched)
                    probe->accessibility = status;
            }
            // Reset even when the layer is gone, and after the result is stored; left set, it
            // would block later probes.
            probe->accessibilityProbing = false;
        });
    }
    return probe->lastAccessibility;
}

void LinuxPermissions::waitForProbes()
{
    m_probe->queue.waitIdle();
}

int LinuxPermissions::screenRecordingStatus()
{
    startWatches();
    if (!Dispatch::isMainThread()) {
        // notDetermined means that no probe has finished yet, so there is nothing to reuse.
        if (!m_probe->screenRecordingStale && m_probe->lastScreenRecording != PermissionStatus::notDetermined)
            return m_probe->lastScreenRecording;
        // Cleared before the probe rather than after it: a device change during the run sets it
        // again, and the next question probes once more.
        m_probe->screenRecordingStale = false;
        const int status = probeScreenRecording();
        m_probe->lastScreenRecording = status;
        return status;
    }
    // The main thread never waits for pactl: it gets the last answer while a probe asks again,
    // which it does only at first and after the sound server's devices changed.
    std::shared_ptr<Probe> probe = m_probe;
    // The stale test must come first. The other way round, running would be set without a probe
    // being queued to reset it, and no later probe would start.
    if (probe->screenRecordingStale && !probe->running.exchange(true)) {
        probe->screenRecordingStale = false;
        probe->queue.async([probe] {
            probe->lastScreenRecording = probeScreenRecording();
            probe->running = false;
        });
    }
    return probe->lastScreenRecording;
}

int LinuxPermissions::probeScreenRecording()
{
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    // Without pactl the question cannot be asked, which is reported as restricted rather than
    // denied.
    if (pactl.isEmpty())
        return PermissionStatus::restricted;
    ProcessRequest request;
    request.program = pactl;
    request.arguments = {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")};
    request.timeoutSeconds = 2;
    const ProcessResult result = ProcessRunner::shared().run(request);
    // A non-zero exit counts as denied, whatever was printed.
    return grantedOrDenied(result.exitCode == 0 && hasMonitorSource(result.standardOutput));
}

int LinuxPermissions::microphoneStatus()
{
    std::shared_ptr<Probe> probe = m_probe;
    if (!Dispatch::isMainThread()) {
        probe->lastMicrophone = grantedOrDenied(AudioDevices::shared().hasInputDevice());
        return probe->lastMicrophone;
    }
    // The main thread never waits for the sound server: it gets the last answer while a probe asks again.
    if (!probe->microphoneProbing.exchange(true)) {
        probe->queue.async([probe] {
            probe->lastMicrophone = grantedOrDenied(AudioDevices::shared().hasInputDevice());
            probe->microphoneProbing = false;
        });
    }
    return probe->lastMicrophone;
}

int LinuxPermissions::locationStatus()
{
    // Built without a parent, so the unique_ptr deletes it. No source at all gives restricted and
    // a refused one denied; other errors still count as authorized.
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source)
        return PermissionStatus::restricted;
    if (source->error() == QGeoPositionInfoSource::AccessError)
        return PermissionStatus::denied;
    return PermissionStatus::authorized;
}

int LinuxPermissions::status(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::accessibility:
        return accessibilityStatus();
    case PermissionKind::microphone:
        return microphoneStatus();
    case PermissionKind::camera:
        return grantedOrDenied(!QMediaDevices::videoInputs().isEmpty());
    case PermissionKind::screenRecording:
        return screenRecordingStatus();
    case PermissionKind::automation: {
        WindowSystem &ws = WindowSystem::shared();
        // Either sign is enough: with no window focused, a non-empty window list still shows that
        // the window system answers. The list is fetched only in that case.
        return grantedOrDenied(ws.focusedWindow() != 0 || !ws.windowList().isEmpty());
    }
    case PermissionKind::calendar: {
        UserDefaults &d = UserDefaults::standard();
        // The type is checked too, so a value of another type stored under the key is not taken as
        // consent.
        const bool consent = d.typeOf(calendarConsentKey) == UserDefaults::Type::Bool && d.boolForKey(calendarConsentKey);
        // Until the user agrees the question stays open, so a later click asks again.
        return consent ? PermissionStatus::authorized : PermissionStatus::notDetermined;
    }
    case PermissionKind::location:
        return locationStatus();
    }
    return PermissionStatus::notDetermined;
}

void LinuxPermissions::requestAccess(PermissionKind kind, std::function<void(bool granted)> completion)
{
    // A no-op stands in for an empty completion, so the branches below can call it
    // unconditionally.
    if (!completion)
        completion = [](bool) {};
    switch (kind) {
    case PermissionKind::accessibility: {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"));
        // The reply is not examined; the status asked for afterwards decides what is reported.
        bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
            QVariant::fromValue(QDBusVariant(true)));
        // Ask afresh rather than wait for the change signal.
        m_probe->accessibility = -1;
        completion(isGranted(kind));
        return;
    }
    case PermissionKind::calendar: {
        if (isGranted(kind)) {
            completion(true);
            return;
        }
        // The consent question is a modal dialog: it must run on the main thread.
        Dispatch::main([completion] {
            AlertRequest alert;
            alert.title = QStringLiteral("Allow Quovell to read your calendars?");
            alert.text = QStringLiteral("Quovell shows your events and mentions them in your briefings.");
            alert.buttons = {QStringLiteral("Allow"), QStringLiteral("Don't Allow")};
            // runModal() returns the index of the chosen button, so 0 is "Allow". Only agreement
            // is stored; a refusal leaves the setting as it was.
            const bool granted = Alerts::shared().runModal(alert) == 0;
            if (granted)
                UserDefaults::standard().setBool(calendarConsentKey, true);
            completion(granted);
        });
        return;
    }
    default:
        // Nothing is prompted: the completion runs before this method returns, on the caller's
        // thread, with the current status.
        completion(isGranted(kind));
        return;
    }
}
