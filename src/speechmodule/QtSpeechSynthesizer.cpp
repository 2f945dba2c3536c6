#include "speechmodule/QtSpeechSynthesizer.h"

#include <QTextToSpeech>
#include <QTimer>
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
        else if (state == QTextToSpeech::Error)
            finish(failureText());
        else if (m_started && state == QTextToSpeech::Ready)
            finish({});
    });
}

QtSpeechSynthesizer::~QtSpeechSynthesizer()
{
    delete m_speech;
}

void QtSpeechSynthesizer::speak(const QString &text, const QString &voiceId, double rate, double volume)
{
    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "⚠️ System speech unavailable: %s\n", qPrintable(reason));
        finish(reason);
        return;
    }
    if (text.trimmed().isEmpty()) {
        finish({});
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
    // An engine that takes the text but never starts (speech-dispatcher without a working output
    // module) would otherwise leave the utterance open for good.
    QTimer::singleShot(startTimeoutMs, m_speech, [this] {
        if (!m_started)
            finish(describe(Problem::engineSilent));
    });
}

QString QtSpeechSynthesizer::unavailableReason() const
{
    if (m_speech->state() == QTextToSpeech::Error)
        return failureText();
    if (m_speech->availableVoices().isEmpty())
        return describe(Problem::noVoice);
    return {};
}

QString QtSpeechSynthesizer::failureText() const
{
    switch (m_speech->errorReason()) {
    case QTextToSpeech::ErrorReason::Initialization:
        // An engine that could not set itself up is one whose dispatcher is missing or not running.
        return describe(Problem::engineUnreachable, m_speech->errorString());
    case QTextToSpeech::ErrorReason::Configuration:
        // speech-dispatcher without an output module ("Found no modules in speech-dispatcher."):
        // there is no voice to speak with, whatever a restart does.
        return describe(Problem::noVoice);
    default:
        // The same state, reported under another reason by some versions of the engine's plugin.
        if (m_speech->errorString().contains(QLatin1String("no modules"), Qt::CaseInsensitive))
            return describe(Problem::noVoice);
        return describe(Problem::engineFailed, m_speech->errorString());
    }
}

QList<SpeechSynthesizer::Voice> QtSpeechSynthesizer::availableVoices() const
{
    QList<Voice> voices;
    for (const QVoice &voice : m_speech->availableVoices())
        voices.append({voice.name(), voice.name()});
    return voices;
}

void QtSpeechSynthesizer::finish(const QString &failure)
{
    if (m_finished)
        return;
    m_finished = true;
    if (onFinished)
        onFinished(failure);
}
