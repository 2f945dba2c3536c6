#pragma once

#include "platform/SpeechSynthesizer.h"

#include <memory>

// The synthesizer given when the speech module is missing: no voices, and every utterance ends at
// once (from the event loop) as failed, with the reason logged.
class SpeechSynthesizerUnavailable : public SpeechSynthesizer {
public:
    explicit SpeechSynthesizerUnavailable(QString reason);
    ~SpeechSynthesizerUnavailable() override;

    void speak(const QString &text, const QString &voiceId, double rate, double volume) override;
    QList<Voice> availableVoices() const override { return {}; }
    QString unavailableReason() const override { return describe(Problem::moduleMissing); }

    QString reason() const { return m_reason; }

private:
    QString m_reason;
    // Cleared when this object goes, so a pending end does not run after it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
