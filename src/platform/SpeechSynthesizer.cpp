#include "platform/SpeechSynthesizer.h"

#include "core/Dispatch.h"
#include "platform/QtSpeechSynthesizer.h"

#include <mutex>

namespace {

std::mutex g_mutex;
SpeechSynthesizer::Factory g_factory;

} // namespace

std::unique_ptr<SpeechSynthesizer> SpeechSynthesizer::create()
{
    Factory factory;
    {
        std::lock_guard lock(g_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<QtSpeechSynthesizer>();
}

void SpeechSynthesizer::setFactory(Factory factory)
{
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

void SpeechSynthesizer::speakNew(const QString &text, const QString &voiceId, double rate, double volume)
{
    SpeechSynthesizer *synth = create().release();
    // Released from the event loop, never from inside its own callback.
    synth->onFinished = [synth] { Dispatch::main([synth] { delete synth; }); };
    synth->speak(text, voiceId, rate, volume);
}
