#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

struct SwrContext;

// Converts interleaved float microphone audio at the device's rate and channel count to 16 kHz
// mono signed 16-bit little-endian samples (libswresample). One converter per microphone start;
// used by one thread at a time.
class RLMicConverter {
public:
    // Null when the converter cannot be made for that format.
    static std::unique_ptr<RLMicConverter> create(double sampleRate, int channelCount);
    ~RLMicConverter();

    // Output capacity for a buffer of `frames` frames: (16000 / rate) × frames, fraction dropped.
    int outputCapacity(int frames) const;
    // Converts one buffer; NaN samples count as 0. Empty on error or when nothing came out.
    QByteArray convert(const float *interleaved, int frames);

private:
    RLMicConverter(SwrContext *swr, double sampleRate, int channelCount);

    SwrContext *m_swr;
    double m_sampleRate;
    int m_channelCount;
    std::vector<float> m_clean;
};
