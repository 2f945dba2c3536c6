#include "speechmodule/QtSpeechSynthesizer.h"

#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>
#include <cstdio>

QtSpeechSynthesizer::QtSpeechSynthesizer()
{
    if (QTextToSpeech::availableEngines().contains(engine))
        m_speech = new QTextToSpeech(engine);
    else
        m_speech = new QTextToSpeech();
    QObject::connect(m_speech, &QTextToSpeech::stateChanged, m_speech, [this](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking)
            m_started = true;
        else if (state == QTextToSpeech::Error || (m_started && state == QTextToSpeech::Ready))
            finish();
    });
}

QtSpeechSynthesizer::~QtSpeechSynthesizer()
{
    delete m_speech;
}

void QtSpeechSynthesizer::speak(const QString &text, const QString &voiceId, double rate, double volume)
{
    if (m_speech->state() == QTextToSpeech::Error || text.trimmed().isEmpty()) {
        if (m_speech->state() == QTextToSpeech::Error)
            std::fprintf(stderr, "⚠️ System speech unavailable: %s\n", qPrintable(m_speech->errorString()));
        finish();
        return;
    }
    if (!voiceId.isEmpty()) {
        for (const QVoice &voice : m_speech->availableVoices()) {
            if (voice.name() == voiceId) {
                m_speech->setVoice(voice);
                break;
            }
        }
    }
    m_speech->setRate(qtRate(rate));
    m_speech->setVolume(std::clamp(volume, 0.0, 1.0));
    m_speech->say(text);
}

QList<SpeechSynthesizer::Voice> QtSpeechSynthesizer::availableVoices() const
{
    QList<Voice> voices;
    for (const QVoice &voice : m_speech->availableVoices())
        voices.append({voice.name(), voice.name()});
    return voices;
}

void QtSpeechSynthesizer::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (onFinished)
        onFinished();
}
