#include "platform/AudioDevicesQt.h"

#include "core/Dispatch.h"
#include "platform/AudioPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>

namespace {
// Qt Multimedia's device registry lives on the main thread.
template <typename T> T onMain(const std::function<T()> &fn)
{
    T value{};
    Dispatch::mainSync([&] { value = fn(); });
    return value;
}
} // namespace

AudioDevicesQt::AudioDevicesQt()
{
    AudioPlayer::selectMediaBackend();
}

QList<AudioDeviceInfo> AudioDevicesQt::devices()
{
    return onMain<QList<AudioDeviceInfo>>([] {
        QList<AudioDeviceInfo> list;
        auto add = [&list](const QAudioDevice &d, bool input) {
            const QString id = QString::fromUtf8(d.id());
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

bool AudioDevicesQt::hasInputDevice()
{
    return onMain<bool>([] { return !QMediaDevices::defaultAudioInput().isNull(); });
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
    pactl.start(QStringLiteral("pactl"), {scope == AudioDeviceScope::input ? QStringLiteral("set-default-source")
                                                                           : QStringLiteral("set-default-sink"),
                                          id});
    if (!pactl.waitForFinished(5000)) {
        pactl.kill();
        pactl.waitForFinished(1000);
        return false;
    }
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}
