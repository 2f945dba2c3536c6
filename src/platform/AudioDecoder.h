#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Turns one encoded audio file held in memory (WAV, MP3, AAC, Ogg, …) into interleaved 32-bit float
// samples at the file's own rate, mono or stereo. One thread at a time.
//
// FFmpeg's decoders live in the decoder module (libavcodec and libavformat with everything they
// pull in), opened the first time a decoder is made.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;

    // False, with the reason in *error, when the bytes are not audio that can be decoded.
    virtual bool open(const QByteArray &data, QString *error) = 0;
    // The format read() delivers; valid once open() succeeded.
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0; // 1 or 2
    // Up to maxFrames frames into out; 0 at the end, -1 (with the reason) when decoding fails.
    virtual int read(float *out, int maxFrames, QString *error) = 0;

    // A decoder of the decoder module; nullptr, with the reason in *error, when the module cannot be
    // opened. Any thread.
    static std::unique_ptr<AudioDecoder> create(QString *error);

    // Where the decoder module is looked for ($QUOVELL_DECODER_MODULE, lib/quovell, the build tree).
    static QStringList modulePaths();
    // Replaces the places looked in (tests); an empty list restores them.
    static void setModulePaths(const QStringList &paths);
    static bool isModuleLoaded();
};
