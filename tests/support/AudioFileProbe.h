/*
 * Opens a file with libavformat, looks for its audio stream and copies the facts about it into
 * plain Qt values, so that no libav object leaves read().
 */
#pragma once

#include <QFile>
#include <QString>

#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// What libavformat reads from an audio file: the first audio stream's codec, rate and channels,
// and the file's duration. Nothing when the file cannot be read as media.
struct AudioFileProbe {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
    QString container;

    static std::optional<AudioFileProbe> read(const QString &path)
    {
        AVFormatContext *format = nullptr;
        const QByteArray name = QFile::encodeName(path);
        // A failed open has already freed the context, so there is nothing to close here; after a
        // successful one the way out leads through avformat_close_input.
        if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
            return std::nullopt;
        std::optional<AudioFileProbe> probe;
        if (avformat_find_stream_info(format, nullptr) >= 0) {
            const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (index >= 0) {
                const AVCodecParameters *p = format->streams[index]->codecpar;
                AudioFileProbe result;
                result.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
                result.sampleRate = p->sample_rate;
                result.channels = p->ch_layout.nb_channels;
                // The duration counts in units of AV_TIME_BASE, a millionth of a second: 2500000
                // becomes 2.5. An unknown duration is a negative marker and becomes 0.
                result.durationSeconds = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0;
                result.container = QString::fromLatin1(format->iformat->name);
                probe = result;
            }
        }
        avformat_close_input(&format);
        return probe;
    }
};
