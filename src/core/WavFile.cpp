/*
 * Builds and reads WAV data in memory, with one fixed header layout for writing and a walk over
 * the chunks for reading. encode() copies the samples unchanged, so they must already be 16-bit
 * little-endian and interleaved; write() hands its result to PrivateStorage. decode() returns
 * nothing if the format does not fit.
 */
#include "core/WavFile.h"

#include "core/PrivateStorage.h"

#include <QtEndian>

namespace {
void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

QByteArray WavFile::encode(const QByteArray &samples, int sampleRate, int channels)
{
    QByteArray out;
    out.reserve(44 + samples.size());
    const quint32 dataSize = quint32(samples.size());
    out.append("RIFF", 4);
    // Counts what follows this field: the 44-byte header less its first 8 bytes, plus the samples.
    // 100 bytes of samples give 136.
    put32(out, 36 + dataSize);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, quint16(channels));
    put32(out, quint32(sampleRate));
    // Bytes per second: 16000 Hz mono gives 32000.
    put32(out, quint32(sampleRate * channels * 2));
    put16(out, quint16(channels * 2));
    put16(out, 16);
    out.append("data", 4);
    put32(out, dataSize);
    out.append(samples);
    return out;
}

std::optional<WavFile::Audio> WavFile::decode(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    Audio audio;
    bool haveFormat = false;
    qsizetype pos = 12;
    // A chunk header takes 8 bytes; fewer left over end the walk.
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // Streamed writers (espeak-ng to a pipe) leave the data size at its maximum.
        const qsizetype available = std::min<qsizetype>(size, file.size() - body);
        if (id == "fmt ") {
            if (available < 16)
                return std::nullopt;
            const quint16 format = qFromLittleEndian<quint16>(file.constData() + body);
            audio.channels = qFromLittleEndian<quint16>(file.constData() + body + 2);
            audio.sampleRate = int(qFromLittleEndian<quint32>(file.constData() + body + 4));
            const quint16 bits = qFromLittleEndian<quint16>(file.constData() + body + 14);
            if (format != 1 || bits != 16 || audio.channels == 0)
                return std::nullopt;
            haveFormat = true;
        } else if (id == "data") {
            // The channel count is needed to cut the samples into frames, so the format must come
            // first.
            if (!haveFormat)
                return std::nullopt;
            audio.samples = file.mid(body, available);
            // Drops an incomplete last frame: 10 stereo bytes become 8.
            audio.samples.truncate(audio.samples.size() - audio.samples.size() % (2 * audio.channels));
            return audio;
        }
        // Chunks are padded to an even length, so a body of 5 bytes advances by 6.
        pos = body + available + (available & 1);
    }
    return std::nullopt;
}

bool WavFile::write(const QString &path, const QByteArray &samples, int sampleRate, int channels)
{
    return PrivateStorage::write(path, encode(samples, sampleRate, channels));
}
