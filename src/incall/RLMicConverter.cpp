/*
 * Resamples float microphone buffers to 16 kHz mono 16-bit samples through one SwrContext. create
 * builds and initialises the context, then hands it to the object, which frees it. The context
 * carries state from one convert to the next, so the buffers of a stream must come in order.
 */
#include "incall/RLMicConverter.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

std::unique_ptr<RLMicConverter> RLMicConverter::create(double sampleRate, int channelCount)
{
    // Written as a negation so that a NaN rate is refused too.
    if (!(sampleRate > 0) || channelCount <= 0)
        return nullptr;
    AVChannelLayout in;
    av_channel_layout_default(&in, channelCount);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *swr = nullptr;
    const int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, 16000, &in, AV_SAMPLE_FMT_FLT,
                                       int(sampleRate), 0, nullptr);
    // The context holds its own copy of the layout, so this one can go before the result is looked
    // at.
    av_channel_layout_uninit(&in);
    if (rc < 0 || !swr)
        return nullptr;
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return std::unique_ptr<RLMicConverter>(new RLMicConverter(swr, sampleRate, channelCount));
}

RLMicConverter::RLMicConverter(SwrContext *swr, double sampleRate, int channelCount)
    : m_swr(swr)
    , m_sampleRate(sampleRate)
    , m_channelCount(channelCount)
{
}

RLMicConverter::~RLMicConverter()
{
    swr_free(&m_swr);
}

int RLMicConverter::outputCapacity(int frames) const
{
    // 4096 frames at 48000 Hz give 1365.33, so room for 1365 samples.
    return int(std::floor(16000.0 / m_sampleRate * double(frames)));
}

QByteArray RLMicConverter::convert(const float *interleaved, int frames)
{
    const int capacity = outputCapacity(frames);
    if (capacity <= 0 || frames <= 0)
        return {};
    const size_t samples = size_t(frames) * size_t(m_channelCount);
    const float *input = interleaved;
    for (size_t i = 0; i < samples; ++i) {
        if (std::isnan(interleaved[i])) {
            // The copy is made only once a NaN turns up; the caller's buffer stays untouched, and
            // m_clean keeps its storage for later calls.
            m_clean.assign(interleaved, interleaved + samples);
            for (float &s : m_clean)
                if (std::isnan(s))
                    s = 0.0f;
            input = m_clean.data();
            break;
        }
    }
    QByteArray out(qsizetype(capacity) * 2, Qt::Uninitialized);
    auto *outPtr = reinterpret_cast<uint8_t *>(out.data());
    auto *inPtr = reinterpret_cast<const uint8_t *>(input);
    // Output that does not fit in capacity stays in the resampler for the next call.
    const int produced = swr_convert(m_swr, &outPtr, capacity, &inPtr, frames);
    if (produced <= 0)
        return {};
    out.truncate(qsizetype(produced) * 2);
    return out;
}
