/*
 * Turns 16-bit mono samples into an AAC file that appears under its final name once it is
 * complete. Samples are scaled to floats, wait in m_pending until they fill an encoder frame, and
 * then go through the codec to the muxer, which writes to a temporary file. The calls go open,
 * write as often as needed, finish; finish sends the short rest, drains the encoder, ends the file
 * and renames it. A failure sets m_failed, which blocks further encoding until the next open.
 * Ending without a successful finish removes the temporary file.
 */
#include "aacmodule/FFmpegAacWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace {
// av_strerror fills the buffer with a generic text even for a code it does not know, so its result
// needs no check.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
} // namespace

FFmpegAacWriter::FFmpegAacWriter()
{
    // FFmpeg's own notes ("[aac @ 0x…] Qavg: …" at every recording's end) would land in the
    // user's log through standard error; only its errors are worth a line there.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

FFmpegAacWriter::~FFmpegAacWriter()
{
    // Never finished: the temporary file goes.
    close(false);
}

// The steps depend on each other: the codec is opened before its parameters are copied to the
// stream, and the header is written once the stream is described and the output is open.
bool FFmpegAacWriter::open(const QString &path, QString *error)
{
    // Must run before m_temporary is overwritten: close removes an unfinished earlier recording by
    // that name.
    close(false);
    m_path = path;
    m_temporary = temporaryPath(path);
    m_pending.clear();
    m_nextPts = 0;
    m_written = 0;
    m_failed = false;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        // Comes before m_failed is set; from then on m_codec is null as well, so write refuses.
        close(false);
        m_failed = true;
        return false;
    };

    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(QStringLiteral("The AAC encoder is not available"));
    const QByteArray temporary = QFile::encodeName(m_temporary);
    // Named after the finished file; the bytes go to the temporary one opened below.
    int rc = avformat_alloc_output_context2(&m_format, nullptr, "ipod", QFile::encodeName(path).constData());
    if (rc < 0 || !m_format)
        return fail(QStringLiteral("Cannot make an MPEG-4 audio file: ") + avError(rc));
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return fail(QStringLiteral("Cannot make the AAC encoder"));
    // FFmpeg's own AAC encoder takes planar floats; with one channel there is a single plane,
    // data[0].
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = sampleRate;
    m_codec->bit_rate = bitRate;
    m_codec->time_base = AVRational{1, sampleRate};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&m_codec->ch_layout, &mono);
    // An MPEG-4 file keeps the codec's setup in its header and not in the packets. The flag has to
    // be set before avcodec_open2, which then produces that setup as extradata for the stream's
    // parameters.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot open the AAC encoder: ") + avError(rc));

    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        return fail(QStringLiteral("Cannot add the audio stream"));
    m_stream->time_base = m_codec->time_base;
    rc = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (rc < 0)
        return fail(QStringLiteral("Cannot describe the audio stream: ") + avError(rc));

    // When this fails, pb stays null, so close sees no file of ours and removes nothing.
    rc = avio_open(&m_format->pb, temporary.constData(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail(QStringLiteral("Cannot create ") + m_temporary + QStringLiteral(": ") + avError(rc));
    rc = avformat_write_header(m_format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Cannot start the file: ") + avError(rc));

    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        return fail(QStringLiteral("Out of memory"));
    return true;
}

// Takes blocks of any length; what does not fill a frame stays in m_pending for the next call.
// Returns false once something has failed, and also before open or after finish, when there is no
// codec.
bool FFmpegAacWriter::write(const qint16 *samples, int count)
{
    if (m_failed || !m_codec)
        return false;
    if (count <= 0)
        return true;
    m_pending.reserve(m_pending.size() + size_t(count));
    // Dividing by 32768 maps the range to -1.0 up to just under 1.0: -32768 becomes -1.0, 16384
    // becomes 0.5.
    for (int i = 0; i < count; ++i)
        m_pending.push_back(float(samples[i]) / 32768.0f);
    m_written += count;
    return encodePending(false);
}

// Sends whole frames, and with last set the shorter rest too. With a frame size of 1024, a first
// write of 2500 samples sends frames at pts 0 and 1024 and leaves 452 samples; the last call sends
// those at pts 2048.
bool FFmpegAacWriter::encodePending(bool last)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    size_t offset = 0;
    while (!m_failed && (m_pending.size() - offset >= size_t(frameSize) || (last && offset < m_pending.size()))) {
        const int n = int(std::min(m_pending.size() - offset, size_t(frameSize)));
        // The encoder may still hold a reference to the previous buffer, so the frame lets go of
        // it and gets a new one instead of being overwritten. The unref also clears the fields,
        // which is why they are set again for each frame.
        av_frame_unref(m_frame);
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = sampleRate;
        m_frame->nb_samples = n;
        av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        int rc = av_frame_get_buffer(m_frame, 0);
        if (rc < 0) {
            m_error = QStringLiteral("Out of memory");
            m_failed = true;
            break;
        }
        std::copy(m_pending.begin() + qsizetype(offset), m_pending.begin() + qsizetype(offset) + n,
                  reinterpret_cast<float *>(m_frame->data[0]));
        // The time base is one sample, so a timestamp is the number of samples sent before this
        // frame.
        m_frame->pts = m_nextPts;
        m_nextPts += n;
        offset += size_t(n);
        if (!encode(m_frame))
            break;
    }
    // Erased once after the loop, so the remaining samples are moved a single time however many
    // frames went out.
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(offset));
    return !m_failed;
}

bool FFmpegAacWriter::encode(AVFrame *frame)
{
    int rc = avcodec_send_frame(m_codec, frame);
    if (rc < 0) {
        m_error = QStringLiteral("Encoding failed: ") + avError(rc);
        m_failed = true;
        return false;
    }
    // Emptying the encoder after each frame leaves it ready to accept the next one. EAGAIN means
    // it wants more input; EOF comes after the null frame, when nothing is left.
    for (;;) {
        rc = avcodec_receive_packet(m_codec, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            m_error = QStringLiteral("Encoding failed: ") + avError(rc);
            m_failed = true;
            return false;
        }
        // avformat_write_header may have chosen another time base for the stream than the one
        // asked for in open.
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        // Takes over the packet's data and leaves m_packet blank, ready for the next receive.
        rc = av_interleaved_write_frame(m_format, m_packet);
        if (rc < 0) {
            m_error = QStringLiteral("Writing failed: ") + avError(rc);
            m_failed = true;
            return false;
        }
    }
}

bool FFmpegAacWriter::finish(QString *error)
{
    if (!m_codec) {
        if (error)
            *error = m_error.isEmpty() ? QStringLiteral("No recording is open") : m_error;
        return false;
    }
    // With nothing pending encodePending still returns true, so the null frame is sent and the
    // packets the encoder holds back reach the file.
    if (!m_failed && encodePending(true))
        encode(nullptr);
    if (!m_failed) {
        // Needs the output still open, so it comes before close.
        const int rc = av_write_trailer(m_format);
        if (rc < 0) {
            m_error = QStringLiteral("Cannot end the file: ") + avError(rc);
            m_failed = true;
        }
    }
    const bool ok = !m_failed;
    close(ok);
    // The file is closed by now, so all its bytes are handed over before it gets its final name.
    // On POSIX systems std::rename replaces an existing file in one step, where QFile::rename
    // would refuse.
    if (ok && std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_error = QStringLiteral("Cannot name the file ") + m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(m_temporary);
        m_failed = true;
    }
    if (m_failed && error)
        *error = m_error;
    return !m_failed;
}

// Can be called in any state, also twice: each pointer is null once released. With keep false it
// also deletes the temporary file, provided this writer had it open.
void FFmpegAacWriter::close(bool keep)
{
    // Noted first, because avio_closep sets pb to null.
    const bool hadFile = m_format && m_format->pb;
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    if (m_format) {
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    // The stream belonged to the format context and was freed with it.
    m_stream = nullptr;
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    if (hadFile && !keep)
        QFile::remove(m_temporary);
}
