/*
 * Decodes audio held wholly in memory into interleaved float samples, on demand. open() probes the
 * bytes and builds the chain of I/O context, demuxer and codec; read() then empties m_pending and,
 * when that runs dry, has decodeMore() pass a frame through configure() and convert() to refill
 * it. At the end of the input the codec is drained before the resampler, with m_flushing and
 * m_ended marking the two stages. A failed open() ends in close(), so the object can be opened
 * again.
 */
#include "decodermodule/FFmpegAudioDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int ioBufferSize = 16 * 1024;

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

const QString unreadable = QStringLiteral("The audio data is not in a format that can be played");
const QString noMemory = QStringLiteral("Out of memory for the audio decoder.");

// "<what> (<FFmpeg's reason>)."
QString because(const QString &what, int code)
{
    return what + QStringLiteral(" (") + avError(code) + QStringLiteral(").");
}

// The container libavformat recognises with some confidence; text and noise are not audio.
const AVInputFormat *probedFormat(const QByteArray &data)
{
    // Probing may read AVPROBE_PADDING_SIZE bytes past buf_size, so a lengthened copy is probed
    // and the caller's array stays as it was.
    QByteArray padded = data;
    padded.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char *>(padded.data());
    probe.buf_size = int(std::min<qsizetype>(data.size(), 1 << 20));
    int score = 0;
    const AVInputFormat *format = av_probe_input_format3(&probe, 1, &score);
    return format && score >= AVPROBE_SCORE_RETRY ? format : nullptr;
}
} // namespace

FFmpegAudioDecoder::FFmpegAudioDecoder() = default;

FFmpegAudioDecoder::~FFmpegAudioDecoder()
{
    close();
}

int FFmpegAudioDecoder::readBytes(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<FFmpegAudioDecoder *>(opaque);
    // AVERROR_EOF, not 0, marks the end for libavformat. With 40000 bytes and a buffer of 16384,
    // the calls return 16384, 16384, 7232 and then AVERROR_EOF.
    const int64_t left = self->m_data.size() - self->m_position;
    if (left <= 0)
        return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, self->m_data.constData() + self->m_position, size_t(n));
    self->m_position += n;
    return n;
}

int64_t FFmpegAudioDecoder::seekBytes(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<FFmpegAudioDecoder *>(opaque);
    const int64_t size = self->m_data.size();
    int64_t to = 0;
    // AVSEEK_FORCE is a flag that can be combined with whence, so it is masked off first.
    // AVSEEK_SIZE only asks for the length and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = self->m_position + offset;
        break;
    case SEEK_END:
        to = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A position equal to the size is valid: the next read reports the end. A refused seek keeps
    // the old position.
    if (to < 0 || to > size)
        return AVERROR(EINVAL);
    self->m_position = to;
    return to;
}

bool FFmpegAudioDecoder::open(const QByteArray &data, QString *error)
{
    close();
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        close();
        return false;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("The audio data is empty."));
    const AVInputFormat *container = probedFormat(data);
    if (!container)
        return fail(unreadable + QLatin1Char('.'));
    // Set before the demuxer is opened, because avformat_open_input() already reads through
    // readBytes().
    m_data = data;
    m_position = 0;

    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    // The 0 and the null write callback make the context read-only. It keeps this as its opaque
    // pointer, so the object must stay at its address while open.
    m_io = buffer ? avio_alloc_context(buffer, ioBufferSize, 0, this, &readBytes, nullptr, &seekBytes) : nullptr;
    if (!m_io) {
        // Without a context nothing else owns the buffer, so it is freed here; av_free() accepts
        // null.
        av_free(buffer);
        return fail(noMemory);
    }
    m_format = avformat_alloc_context();
    if (!m_format)
        return fail(noMemory);
    m_format->pb = m_io;
    // Tells libavformat that the I/O context is ours: avformat_close_input() leaves it alone and
    // close() frees it.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int rc = avformat_open_input(&m_format, nullptr, container, nullptr);
    if (rc < 0) // the context is freed on failure
        return fail(because(unreadable, rc));
    rc = avformat_find_stream_info(m_format, nullptr);
    if (rc < 0)
        return fail(because(unreadable, rc));
    const AVCodec *codec = nullptr;
    m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || !codec)
        return fail(QStringLiteral("The audio data holds no sound that can be played."));
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return fail(noMemory);
    rc = avcodec_parameters_to_context(m_codec, m_format->streams[m_streamIndex]->codecpar);
    if (rc >= 0)
        rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0)
        return fail(because(QStringLiteral("The audio cannot be decoded"), rc));
    if (m_codec->sample_rate <= 0 || m_codec->ch_layout.nb_channels <= 0)
        return fail(QStringLiteral("The audio data names no sample rate or channels."));

    m_rate = m_codec->sample_rate;
    // The output shape is fixed here for the whole stream: 1 channel stays 1, 6 become 2. Later
    // changes in the frames are absorbed by configure().
    m_channels = m_codec->ch_layout.nb_channels == 1 ? 1 : 2;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        return fail(noMemory);
    return true;
}

// Counts in frames, one sample for each channel, so out needs room for maxFrames * channelCount()
// floats. Fewer frames than asked for means the end of the stream; an error gives -1 even if this
// call has already copied some.
int FFmpegAudioDecoder::read(float *out, int maxFrames, QString *error)
{
    if (!m_codec) {
        if (error)
            *error = QStringLiteral("The audio decoder is not open.");
        return -1;
    }
    int frames = 0;
    while (frames < maxFrames) {
        if (m_pendingAt >= m_pending.size()) {
            m_pending.clear();
            m_pendingAt = 0;
            if (m_ended)
                break;
            if (!decodeMore(error))
                return -1;
            // Checked again rather than copied at once, since the resampler may hold back its
            // input and leave m_pending empty.
            continue;
        }
        const size_t available = (m_pending.size() - m_pendingAt) / size_t(m_channels);
        // With 3000 stereo floats pending, 1500 frames are available; a request for 1024 copies
        // 2048 floats and leaves 952 for the next call.
        const size_t n = std::min(available, size_t(maxFrames - frames));
        std::copy_n(m_pending.data() + m_pendingAt, n * size_t(m_channels), out + size_t(frames) * size_t(m_channels));
        m_pendingAt += n * size_t(m_channels);
        frames += int(n);
    }
    return frames;
}

bool FFmpegAudioDecoder::decodeMore(QString *error)
{
    auto fail = [&](const QString &what, int rc) {
        if (error)
            *error = because(what, rc);
        return false;
    };
    for (;;) {
        // Frames are taken before packets are sent: a packet goes in only after the codec has
        // answered EAGAIN, when it is ready to accept one.
        int rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc == 0) {
            const bool ok = configure(m_frame, error)
                && convert(const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples, error);
            av_frame_unref(m_frame);
            return ok;
        }
        if (rc == AVERROR_EOF) {
            m_ended = true;
            // What the converter still holds.
            return !m_resampler || convert(nullptr, 0, error);
        }
        if (rc != AVERROR(EAGAIN))
            return fail(QStringLiteral("The audio could not be decoded"), rc);
        // A drained codec must give frames or AVERROR_EOF. Without this check, a repeated EAGAIN
        // would loop forever, as the second null packet's AVERROR_EOF is tolerated below.
        if (m_flushing)
            return fail(QStringLiteral("The audio decoder stalled"), rc);
        rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF) {
            m_flushing = true;
            // A null packet starts draining: the codec hands out the frames it still holds, then
            // AVERROR_EOF.
            rc = avcodec_send_packet(m_codec, nullptr);
            if (rc < 0 && rc != AVERROR_EOF)
                return fail(QStringLiteral("The audio could not be decoded"), rc);
            continue;
        }
        if (rc < 0)
            return fail(QStringLiteral("The audio data could not be read"), rc);
        // Packets of other streams, such as cover art, are dropped. The packet is released before
        // rc is checked, so a failed send leaks nothing.
        if (m_packet->stream_index == m_streamIndex)
            rc = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (rc < 0)
            return fail(QStringLiteral("The audio could not be decoded"), rc);
    }
}

bool FFmpegAudioDecoder::configure(const AVFrame *frame, QString *error)
{
    if (m_resampler && frame->format == m_inFormat && frame->sample_rate == m_inRate
        && frame->ch_layout.nb_channels == m_inChannels)
        return true;
    // Samples still held by a converter being replaced go first.
    if (m_resampler && !convert(nullptr, 0, error))
        return false;
    swr_free(&m_resampler);
    AVChannelLayout in{};
    // Such a frame gives only a channel count, so the usual layout for that count is assumed,
    // stereo for 2.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, m_channels);
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : m_rate;
    int rc = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_FLT, m_rate, &in, AVSampleFormat(frame->format),
        inRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc >= 0)
        rc = swr_init(m_resampler);
    if (rc < 0) {
        swr_free(&m_resampler);
        if (error)
            *error = because(QStringLiteral("The audio cannot be converted"), rc);
        return false;
    }
    m_inFormat = frame->format;
    // The frame's own rate is stored, even if it is 0 and m_rate stood in for it; otherwise the
    // next such frame would seem changed and rebuild the converter.
    m_inRate = frame->sample_rate;
    m_inChannels = frame->ch_layout.nb_channels;
    return true;
}

bool FFmpegAudioDecoder::convert(const uint8_t **input, int frames, QString *error)
{
    // An upper bound that includes samples held from earlier calls. If it is 1030 and 1024 stereo
    // frames are made, m_pending grows by 2060 floats and is then cut back to 2048.
    const int room = swr_get_out_samples(m_resampler, frames);
    if (room <= 0)
        return true;
    const size_t start = m_pending.size();
    m_pending.resize(start + size_t(room) * size_t(m_channels));
    // Taken after the resize, which may move the storage. Packed float output has one plane, so
    // one pointer is enough.
    auto *target = reinterpret_cast<uint8_t *>(m_pending.data() + start);
    const int made = swr_convert(m_resampler, &target, room, input, frames);
    if (made < 0) {
        m_pending.resize(start);
        if (error)
            *error = because(QStringLiteral("The audio cannot be converted"), made);
        return false;
    }
    m_pending.resize(start + size_t(made) * size_t(m_channels));
    return true;
}

// Works at any stage of a partial open() and when called twice, because the FFmpeg free functions
// used here accept null pointers and reset them.
void FFmpegAudioDecoder::close()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    m_inFormat = -1;
    m_inRate = 0;
    m_inChannels = 0;
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format); // also when only allocated
    if (m_io) {
        // Freed through the context, since libavformat may have replaced the buffer allocated in
        // open(). The demuxer is closed first because it still refers to m_io.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_data.clear();
    m_position = 0;
    m_streamIndex = -1;
    m_rate = 0;
    m_channels = 0;
    m_pending.clear();
    m_pendingAt = 0;
    m_flushing = false;
    m_ended = false;
}
