#include "platform/SpeechSynthesizer.h"

#include "core/Dispatch.h"
#include "platform/PlatformModule.h"
#include "platform/SpeechSynthesizerPlugin.h"
#include "platform/SpeechSynthesizerUnavailable.h"

#include <mutex>

namespace {

std::mutex g_mutex;
SpeechSynthesizer::Factory g_factory;

PlatformModule &speechModule()
{
    static PlatformModule module(QStringLiteral("libquovell_speech.so"), QStringLiteral("QUOVELL_SPEECH_MODULE"),
        QStringLiteral(SpeechSynthesizerPlugin_iid),
        {
#ifdef QUOVELL_SPEECH_INSTALL_PATH
            QStringLiteral(QUOVELL_SPEECH_INSTALL_PATH),
#endif
#ifdef QUOVELL_SPEECH_BUILD_PATH
            QStringLiteral(QUOVELL_SPEECH_BUILD_PATH),
#endif
        });
    return module;
}

} // namespace

std::unique_ptr<SpeechSynthesizer> SpeechSynthesizer::create()
{
    Factory factory;
    {
        // The factory is called after the lock is released, so it may call setFactory() itself.
        std::lock_guard lock(g_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    // A module that did not load and one with another interface both give null here and end at the
    // last return.
    if (auto *plugin = qobject_cast<SpeechSynthesizerPlugin *>(speechModule().instance())) {
        if (std::unique_ptr<SpeechSynthesizer> synthesizer = plugin->createSynthesizer())
            return synthesizer;
        return std::make_unique<SpeechSynthesizerUnavailable>(QStringLiteral("the speech module made no synthesizer"));
    }
    return std::make_unique<SpeechSynthesizerUnavailable>(speechModule().error());
}

void SpeechSynthesizer::setFactory(Factory factory)
{
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

void SpeechSynthesizer::speakNew(
    const QString &text, const QString &voiceId, double rate, double volume, Completion done)
{
    speakWith(create(), text, voiceId, rate, volume, std::move(done));
}

void SpeechSynthesizer::speakWith(std::unique_ptr<SpeechSynthesizer> synthesizer, const QString &text,
    const QString &voiceId, double rate, double volume, Completion done)
{
    // From here only onFinished leads to deletion, so a synthesizer must run it exactly once:
    // never would leak it, twice would delete it twice. It is set before speak() so that an
    // immediate failure is caught too.
    SpeechSynthesizer *synth = synthesizer.release();
    // Released from the event loop, never from inside its own callback.
    synth->onFinished = [synth, done = std::move(done)](const QString &failure) {
        Dispatch::main([synth, done, failure] {
            // Deleting the synthesizer also destroys onFinished and its captures; done and failure
            // are this function's own copies and outlive it.
            delete synth;
            if (done)
                done(failure);
        });
    };
    synth->speak(text, voiceId, rate, volume);
}

QString SpeechSynthesizer::displayName(const QString &voice)
{
    QString out = voice.toLower();
    bool startOfWord = true;
    // Only white space starts a new word, so "ENGLISH en-GB" becomes "English En-gb".
    for (QChar &c : out) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return out;
}

std::optional<SpeechSynthesizer::Voice> SpeechSynthesizer::matchVoice(const QList<Voice> &voices, const QString &style)
{
    // An empty style has to stop here, because every name contains the empty string and the first
    // voice would match.
    if (style.isEmpty() || style == u"Default")
        return std::nullopt;
    for (const Voice &v : voices)
        if (v.name.contains(style, Qt::CaseInsensitive))
            return v;
    return std::nullopt;
}

QStringList SpeechSynthesizer::modulePaths()
{
    return speechModule().paths();
}

void SpeechSynthesizer::setModulePaths(const QStringList &paths)
{
    speechModule().setPaths(paths);
}

bool SpeechSynthesizer::isModuleLoaded()
{
    return speechModule().isLoaded();
}

QString SpeechSynthesizer::loadError()
{
    return speechModule().error();
}
