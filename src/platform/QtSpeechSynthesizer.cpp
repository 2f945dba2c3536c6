/*
 * Lists voice names and speaks text through a Qt speech engine that is created on first use and
 * parented to the application object. speak() sets voice, rate and volume on that shared engine
 * before it queues the text.
 */
#include "platform/QtSpeechSynthesizer.h"

#include <QCoreApplication>
#include <QTextToSpeech>
#include <QVoice>

QTextToSpeech *QtSpeechSynthesizer::engine()
{
    if (!m_engine)
        m_engine = new QTextToSpeech(QCoreApplication::instance());
    return m_engine;
}

QStringList QtSpeechSynthesizer::voices()
{
    QStringList names;
    for (const QVoice &v : engine()->availableVoices())
        names << v.name();
    return names;
}

void QtSpeechSynthesizer::speak(const QString &text, const std::optional<QString> &voice, double rate, double volume)
{
    QTextToSpeech *tts = engine();
    // An unknown name leaves the current voice.
    if (voice) {
        for (const QVoice &v : tts->availableVoices())
            if (v.name() == *voice) {
                tts->setVoice(v);
                break;
            }
    }
    tts->setRate(rate);
    tts->setVolume(volume);
    tts->say(text);
}
