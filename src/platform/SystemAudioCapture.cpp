/*
 * Makes capture objects, from the installed factory if there is one and otherwise for PulseAudio.
 */
#include "platform/SystemAudioCapture.h"

#include "platform/PulseSystemAudioCapture.h"

#include <mutex>

namespace {
std::mutex factoryMutex;
SystemAudioCapture::Factory &factory()
{
    static SystemAudioCapture::Factory f;
    return f;
}
} // namespace

std::unique_ptr<SystemAudioCapture> SystemAudioCapture::create()
{
    Factory f;
    {
        // Only the copy is made under the lock, so a slow factory does not block setFactory().
        std::lock_guard lock(factoryMutex);
        f = factory();
    }
    if (f)
        return f();
    return std::make_unique<PulseSystemAudioCapture>();
}

void SystemAudioCapture::setFactory(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}
