/*
 * Serves as the shared voices object while it lives and logs each speak() call instead of making
 * sound.
 */
#include "support/FakeSpeechVoices.h"

FakeSpeechVoices::FakeSpeechVoices()
{
    SpeechVoices::setShared(this);
}

FakeSpeechVoices::~FakeSpeechVoices()
{
    SpeechVoices::setShared(nullptr);
}

void FakeSpeechVoices::speak(const QString &text, const std::optional<QString> &voice, double rate, double volume)
{
    spoken << Spoken{text, voice, rate, volume};
}
