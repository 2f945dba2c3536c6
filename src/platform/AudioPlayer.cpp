/*
 * Chooses what create() returns, a replaceable factory's player or else the PulseAudio one, and
 * settles Qt's media backend once per process.
 */
#include "platform/AudioPlayer.h"

#include "platform/AudioPlayerPulse.h"
#include "platform/UserEnvironment.h"

#include <mutex>

namespace {
std::mutex factoryMutex;
AudioPlayer::Factory &factory()
{
    static AudioPlayer::Factory f;
    return f;
}
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    Factory f;
    {
        std::lock_guard lock(factoryMutex);
        f = factory();
    }
    // Called on a copy after the lock is released, so a factory may itself call setFactory() or
    // create().
    if (f)
        return f();
    return std::make_unique<AudioPlayerPulse>();
}

void AudioPlayer::setFactory(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

void AudioPlayer::selectMediaBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
            UserEnvironment::setForThisProcess("QT_MEDIA_BACKEND", "ffmpeg");
    });
}
