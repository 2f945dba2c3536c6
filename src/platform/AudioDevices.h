#pragma once

#include <QList>
#include <QString>

enum class AudioDeviceScope { input, output };

struct AudioDeviceInfo {
    QString id;   // the sound server's device name, stable across runs
    QString name; // the description shown to people
    bool hasInput = false;
    bool hasOutput = false;

    bool hasStreams(AudioDeviceScope scope) const { return scope == AudioDeviceScope::input ? hasInput : hasOutput; }
};

// The system's audio devices and its default input and output.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Every device, inputs and outputs, in the sound server's order.
    virtual QList<AudioDeviceInfo> devices() = 0;
    // Capture is possible only when some input device exists.
    virtual bool hasInputDevice() = 0;
    virtual QString defaultDeviceId(AudioDeviceScope scope) = 0;
    // Makes the device the system default for the scope; false when the sound server refuses.
    virtual bool setDefaultDevice(const QString &id, AudioDeviceScope scope) = 0;

    static AudioDevices &shared();
    // Replaces the shared instance (tests); nullptr restores the system's.
    static void setShared(AudioDevices *devices);
};
