#include "support/FakeSpeechSynthesizer.h"

FakeSpeechSynthesizer::FakeSpeechSynthesizer()
{
    SpeechSynthesizer::setShared(this);
}

FakeSpeechSynthesizer::~FakeSpeechSynthesizer()
{
    SpeechSynthesizer::setShared(nullptr);
}

void FakeSpeechSynthesizer::speak(const QString &text, const std::optional<QString> &voice, double rate, double volume)
{
    spoken << Spoken{text, voice, rate, volume};
}
