#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Canonical RIFF/WAVE files of 16-bit integer PCM, little-endian.
class WavFile {
public:
    struct Audio {
        int sampleRate = 0;
        int channels = 0;
        QByteArray samples; // 16-bit little-endian, interleaved
    };

    static QByteArray encode(const QByteArray &samples, int sampleRate, int channels);
    // Reads 16-bit PCM files (any chunk order; unknown chunks skipped). Nothing for other formats.
    static std::optional<Audio> decode(const QByteArray &file);
    // Written atomically, the user's alone (a recording of their voice).
    static bool write(const QString &path, const QByteArray &samples, int sampleRate, int channels);
};
