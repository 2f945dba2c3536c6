#pragma once

#include "platform/SpeechSynthesizer.h"

#include <QPointer>

class QTextToSpeech;

// SpeechSynthesizer on QTextToSpeech with the speech-dispatcher engine.
class QtSpeechSynthesizer : public SpeechSynthesizer {
public:
    static inline const QString engine = QStringLiteral("speechd");

    QtSpeechSynthesizer();
    ~QtSpeechSynthesizer() override;

    void speak(const QString &text, const QString &voiceId, double rate, double volume) override;
    QList<Voice> availableVoices() const override;

    // Qt's rate (−1 to 1, 0 normal) for a speed factor (1.0 normal; 2.0 and 0.5 are the ends).
    static double qtRate(double rate);

private:
    void finish();

    QTextToSpeech *m_speech = nullptr;
    bool m_started = false;
    bool m_finished = false;
};
