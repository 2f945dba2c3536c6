/*
 * Lists devices and reads defaults through Qt's registry on the main thread, changes defaults by
 * running a child process, and checks the input over a server connection of its own, created on
 * first use and guarded by a mutex. The registry calls hold the caller until the main thread has
 * run them, whereas the other two do their waiting on the calling thread.
 */
#include "platform/AudioDevicesQt.h"

#include "core/Dispatch.h"
#include "platform/AudioPlayer.h"
#include "platform/PulseClient.h"
#include "platform/UserEnvironment.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>

namespace {
// Qt Multimedia's device registry lives on the main thread.
template <typename T> T onMain(const std::function<T()> &fn)
{
    T value{};
    // The lambda writes to a local by reference, so the dispatch has to be finished before the
    // value is returned.
    Dispatch::mainSync([&] { value = fn(); });
    return value;
}
} // namespace

AudioDevicesQt::AudioDevicesQt()
{
    AudioPlayer::selectMediaBackend();
}

AudioDevicesQt::~AudioDevicesQt() = default;

QList<AudioDeviceInfo> AudioDevicesQt::devices()
{
    return onMain<QList<AudioDeviceInfo>>([] {
        QList<AudioDeviceInfo> list;
        auto add = [&list](const QAudioDevice &d, bool input) {
            const QString id = QString::fromUtf8(d.id());
            // An id met in both passes stays one entry: input "x" followed by output "x" gives a
            // single item with both flags set.
            for (AudioDeviceInfo &known : list) {
                if (known.id == id) {
                    (input ? known.hasInput : known.hasOutput) = true;
                    return;
                }
            }
            list.append(AudioDeviceInfo{id, d.description(), input, !input});
        };
        for (const QAudioDevice &d : QMediaDevices::audioInputs())
            add(d, true);
        for (const QAudioDevice &d : QMediaDevices::audioOutputs())
            add(d, false);
        return list;
    });
}

AudioInputCheck AudioDevicesQt::checkInput()
{
    std::lock_guard lock(m_mutex);
    if (!m_client)
        m_client = std::make_unique<PulseClient>("audiodevices");
    AudioInputCheck check;
    m_client->lock();
    if (const std::optional<PulseClient::Source> source = m_client->defaultSource(&check.reason)) {
        check.outcome = source->monitor ? AudioInputCheck::Outcome::noInput : AudioInputCheck::Outcome::available;
        check.reason = source->monitor ? PulseClient::noInputReason() : QString();
    } else {
        // With no source found, a connection that is still ready counts as noInput and any other
        // state as serverUnavailable; the reason stays as defaultSource() left it.
        check.outcome = m_client->isReady() ? AudioInputCheck::Outcome::noInput : AudioInputCheck::Outcome::serverUnavailable;
    }
    m_client->unlock();
    return check;
}

QString AudioDevicesQt::defaultDeviceId(AudioDeviceScope scope)
{
    return onMain<QString>([scope] {
        const QAudioDevice d = scope == AudioDeviceScope::input ? QMediaDevices::defaultAudioInput()
                                                                 : QMediaDevices::defaultAudioOutput();
        return QString::fromUtf8(d.id());
    });
}

bool AudioDevicesQt::setDefaultDevice(const QString &id, AudioDeviceScope scope)
{
    if (id.isEmpty())
        return false;
    QProcess pactl;
    pactl.setProcessEnvironment(UserEnvironment::forChildren());
    pactl.start(QStringLiteral("pactl"), {scope == AudioDeviceScope::input ? QStringLiteral("set-default-source")
                                                                           : QStringLiteral("set-default-sink"),
                                          id});
    // A program that could not be started ends up here too, like one still running after five
    // seconds. The second wait lets the killed process end before the QProcess is destroyed.
    if (!pactl.waitForFinished(5000)) {
        pactl.kill();
        pactl.waitForFinished(1000);
        return false;
    }
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}
