#pragma once

#include "platform/AudioDevices.h"

// Device lists from Qt Multimedia; defaults changed through `pactl` (PulseAudio or PipeWire's
// pulse server), called with an argument vector, never through a shell.
class AudioDevicesQt : public AudioDevices {
public:
    AudioDevicesQt();
    QList<AudioDeviceInfo> devices() override;
    bool hasInputDevice() override;
    QString defaultDeviceId(AudioDeviceScope scope) override;
    bool setDefaultDevice(const QString &id, AudioDeviceScope scope) override;
};
