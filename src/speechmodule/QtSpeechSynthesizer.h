#pragma once

#include "platform/SpeechSynthesizer.h"

class QTextToSpeech;

// SpeechSynthesizer on QTextToSpeech with the speech-dispatcher engine (the engine Qt picks when
// speech-dispatcher's is not installed). Lives in the speech module.
class QtSpeechSynthesizer : public SpeechSynthesizer {
public:
    static inline const QString engine = QStringLiteral("speechd");
    // How long an utterance may wait for the engine to start speaking.
    static constexpr int startTimeoutMs = 10000;

    QtSpeechSynthesizer();
    ~QtSpeechSynthesizer() override;

    void speak(const QString &text, const QString &voiceId, double rate, double volume) override;
    QList<Voice> availableVoices() const override;
    QString unavailableReason() const override;

private:
    void finish(const QString &failure);
    QString failureText() const;

    QTextToSpeech *m_speech = nullptr;
    bool m_started = false;
    bool m_finished = false;
};
