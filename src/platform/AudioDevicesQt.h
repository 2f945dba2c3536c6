#pragma once

#include "platform/AudioDevices.h"

#include <memory>
#include <mutex>

class PulseClient;

// Device lists from Qt Multimedia; defaults changed through `pactl` (PulseAudio or PipeWire's
// pulse server), called with an argument vector, never through a shell. The input check asks the
// server itself through libpulse: Qt's registry is made once, and a server that was not there when
// it was made, or that restarted since, is not seen again.
class AudioDevicesQt : public AudioDevices {
public:
    AudioDevicesQt();
    ~AudioDevicesQt() override;
    QList<AudioDeviceInfo> devices() override;
    AudioInputCheck checkInput() override;
    QString defaultDeviceId(AudioDeviceScope scope) override;
    bool setDefaultDevice(const QString &id, AudioDeviceScope scope) override;

private:
    std::mutex m_mutex;
    std::unique_ptr<PulseClient> m_client; // made at the first check
};
