#pragma once

#include "platform/AacWriter.h"

#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

// The AAC writer on FFmpeg: libavcodec's "aac" encoder into libavformat's MPEG-4 audio ("ipod",
// the .m4a muxer), 16 kHz mono. Lives in the AAC module.
class FFmpegAacWriter : public AacWriter {
public:
    static constexpr int bitRate = 48000;

    FFmpegAacWriter();
    ~FFmpegAacWriter() override;

    bool open(const QString &path, QString *error) override;
    bool write(const qint16 *samples, int count) override;
    bool finish(QString *error) override;
    double writtenSeconds() const override { return double(m_written) / sampleRate; }

private:
    // Sends one frame (null flushes) and writes every packet that comes out.
    bool encode(AVFrame *frame);
    bool encodePending(bool last);
    void close(bool keep);

    QString m_path;
    QString m_temporary;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<float> m_pending;
    qint64 m_nextPts = 0;
    qint64 m_written = 0;
    bool m_failed = false;
    QString m_error;
};
