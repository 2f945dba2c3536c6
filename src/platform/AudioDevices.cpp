/*
 * Returns the replacement if one is stored, which its owner must keep alive, or a system instance
 * made on first need.
 */
#include "platform/AudioDevices.h"

#include "platform/AudioDevicesQt.h"

#include <atomic>

namespace {
std::atomic<AudioDevices *> replacement{nullptr};
}

AudioDevices &AudioDevices::shared()
{
    if (AudioDevices *r = replacement.load())
        return *r;
    static AudioDevicesQt system;
    return system;
}

void AudioDevices::setShared(AudioDevices *devices)
{
    replacement.store(devices);
}
