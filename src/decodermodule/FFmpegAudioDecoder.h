#pragma once

#include "platform/AudioDecoder.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

// The audio decoder on FFmpeg: libavformat reads the container from memory, libavcodec decodes its
// first audio stream and libswresample makes float samples of them, mono stays mono and anything
// else becomes stereo. Lives in the decoder module.
class FFmpegAudioDecoder : public AudioDecoder {
public:
    FFmpegAudioDecoder();
    ~FFmpegAudioDecoder() override;

    bool open(const QByteArray &data, QString *error) override;
    int sampleRate() const override { return m_rate; }
    int channelCount() const override { return m_channels; }
    int read(float *out, int maxFrames, QString *error) override;

private:
    // Decodes until at least one frame is pending or the stream has ended.
    bool decodeMore(QString *error);
    // A converter for frames like this one (made again when the decoder's output changes).
    bool configure(const AVFrame *frame, QString *error);
    bool convert(const uint8_t **input, int frames, QString *error);
    void close();

    static int readBytes(void *opaque, uint8_t *buffer, int size);
    static int64_t seekBytes(void *opaque, int64_t offset, int whence);

    QByteArray m_data;
    int64_t m_position = 0;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    int m_inFormat = -1; // what the converter takes
    int m_inRate = 0;
    int m_inChannels = 0;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_streamIndex = -1;
    int m_rate = 0;
    int m_channels = 0;
    std::vector<float> m_pending; // converted samples not read yet
    size_t m_pendingAt = 0;
    bool m_flushing = false; // the decoder was told that no more packets come
    bool m_ended = false;
};
