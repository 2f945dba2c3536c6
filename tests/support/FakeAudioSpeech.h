#pragma once

#include <QString>

#include <vector>

// Real speech for audio tests, made at test time: espeak-ng speaks the text into a WAV file
// (22050 Hz, 16-bit), which is brought to the rate of a capture device as float samples, the form
// an input tap delivers.
class FakeAudioSpeech {
public:
    // Empty when espeak-ng is not installed or fails.
    static std::vector<float> spoken(const QString &text, double deviceRate = 48000);
    // Linear interpolation of mono float samples from one rate to another.
    static std::vector<float> resample(const std::vector<float> &in, double fromRate, double toRate);
};
