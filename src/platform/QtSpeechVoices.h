#pragma once

#include "platform/SpeechVoices.h"

#include <QPointer>

class QTextToSpeech;

// Speech through Qt's text-to-speech engine (speech-dispatcher on Linux). Main thread only; the
// engine is made on first use.
class QtSpeechVoices : public SpeechVoices {
public:
    QStringList voices() override;
    void speak(const QString &text, const std::optional<QString> &voice, double rate, double volume) override;

private:
    QTextToSpeech *engine();

    QPointer<QTextToSpeech> m_engine;
};
