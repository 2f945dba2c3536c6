/*
 * Speaks text and lists voice names through one lazily created engine, which the application
 * object owns and deletes.
 */
#include "platform/QtSpeechVoices.h"

#include <QCoreApplication>
#include <QTextToSpeech>
#include <QVoice>

QTextToSpeech *QtSpeechVoices::engine()
{
    if (!m_engine)
        m_engine = new QTextToSpeech(QCoreApplication::instance());
    return m_engine;
}

QStringList QtSpeechVoices::voices()
{
    QStringList names;
    for (const QVoice &v : engine()->availableVoices())
        names << v.name();
    return names;
}

void QtSpeechVoices::speak(const QString &text, const std::optional<QString> &voice, double rate, double volume)
{
    QTextToSpeech *tts = engine();
    // The first voice with this name is used. Without a name or a match the engine keeps its
    // voice, possibly one set by an earlier call.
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
