/*
 * Makes a capture engine from the installed factory, or the PulseAudio one when none is set.
 */
#include "platform/AudioInput.h"

#include "platform/AudioInputPulse.h"

#include <mutex>

namespace {
std::mutex factoryMutex;
AudioInput::Factory &factory()
{
    static AudioInput::Factory f;
    return f;
}
} // namespace

std::unique_ptr<AudioInput> AudioInput::create()
{
    Factory f;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs unlocked and may itself call setFactory() without
        // deadlock.
        f = factory();
    }
    if (f)
        return f();
    return std::make_unique<AudioInputPulse>();
}

void AudioInput::setFactory(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}
