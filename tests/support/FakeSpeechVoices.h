#pragma once

#include "platform/SpeechVoices.h"

#include <QList>

// Scripted voices; every sample spoken is recorded. Installs itself as the shared instance for its
// lifetime.
class FakeSpeechVoices : public SpeechVoices {
public:
    struct Spoken {
        QString text;
        std::optional<QString> voice;
        double rate = 0;
        double volume = 0;
    };

    FakeSpeechVoices();
    ~FakeSpeechVoices() override;

    QStringList voices() override { return installed; }
    void speak(const QString &text, const std::optional<QString> &voice, double rate, double volume) override;

    QStringList installed;
    QList<Spoken> spoken;
};
