/*
 * Checks the audio decoder by feeding it bytes made on the spot: a computed sine, wrapped as WAV
 * or encoded to AAC, is opened from memory and read back as interleaved floats in pieces. The
 * first test must run before any other decoder exists in the process, because it needs the decoder
 * module still unloaded. The later tests each make fresh decoders and compare format, length and
 * samples or loudness with the sine they started from, or expect a refusal with a reason.
 */
#include "platform/AacWriter.h"
#include "platform/AudioDecoder.h"
#include "core/WavFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// 16-bit samples of a sine, `channels` interleaved, the second channel at half the amplitude.
QByteArray sine(int rate, int channels, double seconds, double hz = 440)
{
    // Rounded, so a product that lands just under a whole number does not lose a frame.
    const int frames = int(std::lround(rate * seconds));
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = 12000.0 / (c + 1) * std::sin(2 * M_PI * hz * i / rate);
            // Two bytes a sample: in stereo, frame 3 of the second channel starts at byte 2 * (3 *
            // 2 + 1) = 14.
            qToLittleEndian<qint16>(qint16(std::lround(v)), pcm.data() + 2 * (i * channels + c));
        }
    return pcm;
}

// Everything the decoder gives, read in pieces of `chunk` frames.
std::vector<float> decodeAll(AudioDecoder &decoder, int chunk, QString *error)
{
    std::vector<float> all;
    // Sized from the channel count, so the decoder has to be open already.
    std::vector<float> piece(size_t(chunk) * size_t(decoder.channelCount()));
    for (;;) {
        // The count is in frames, negative on failure. A failure drops what was read so far, and
        // callers tell it from a silent end by the error text.
        const int n = decoder.read(piece.data(), chunk, error);
        if (n < 0)
            return {};
        all.insert(all.end(), piece.begin(), piece.begin() + qsizetype(n) * decoder.channelCount());
        // A short piece marks the end. 31200 frames in pieces of 100 take 312 full reads and one
        // more that gives 0.
        if (n < chunk)
            return all;
    }
}

std::unique_ptr<AudioDecoder> makeDecoder()
{
    QString why;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(&why);
    // ASSERT cannot be used in a function that returns a value, so each caller asserts the pointer
    // again before using it.
    EXPECT_NE(decoder, nullptr) << why.toStdString();
    return decoder;
}

} // namespace

// First in this file: the module is opened by the first decoder made and stays open.
TEST(AudioDecoder, AMissingModuleIsReportedWithWhereItWasLookedForThenTheBuiltOneIsOpened)
{
    ASSERT_FALSE(AudioDecoder::isModuleLoaded());
    QTemporaryDir dir;
    const QString absent = dir.filePath("absent/libquovell_decoder.so");
    AudioDecoder::setModulePaths({absent});
    QString why;
    EXPECT_EQ(AudioDecoder::create(&why), nullptr);
    EXPECT_TRUE(why.contains("decoder component of Quovell is missing")) << why.toStdString();
    EXPECT_TRUE(why.contains(absent + ": not found")) << why.toStdString();
    EXPECT_FALSE(AudioDecoder::isModuleLoaded());
    // With the list emptied, the next attempt succeeds, which shows that a failed lookup is not
    // remembered.
    AudioDecoder::setModulePaths({});
    why.clear();
    EXPECT_NE(AudioDecoder::create(&why), nullptr) << why.toStdString();
    EXPECT_TRUE(AudioDecoder::isModuleLoaded());
}

TEST(AudioDecoder, WavGivesBackItsSamplesAtItsRateAndChannels)
{
    // The chunk sizes cover a short last piece (8000 frames by 4096) and an exact multiple (31200
    // by 100). The zero-second case is a header without samples, which still opens.
    struct Case {
        int rate;
        int channels;
        double seconds;
        int chunk;
    } cases[] = {{16000, 1, 0.5, 4096}, {24000, 1, 1.3, 100}, {44100, 2, 0.7, 1024}, {22050, 1, 0.0, 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.seconds << " s");
        const QByteArray pcm = sine(c.rate, c.channels, c.seconds);
        auto decoder = makeDecoder();
        ASSERT_TRUE(decoder);
        QString error;
        ASSERT_TRUE(decoder->open(WavFile::encode(pcm, c.rate, c.channels), &error)) << error.toStdString();
        EXPECT_EQ(decoder->sampleRate(), c.rate);
        EXPECT_EQ(decoder->channelCount(), c.channels);
        const std::vector<float> samples = decodeAll(*decoder, c.chunk, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(qsizetype(samples.size()), pcm.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            // Full scale is 32768, so the first channel's peak of 12000 comes back as about 0.366.
            // The tolerance is one 16-bit step.
            const float expected = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0f;
            ASSERT_NEAR(samples[i], expected, 1.0f / 32768) << "sample " << i;
        }
        // The end stays the end.
        float more[8];
        // Four frames fit the eight floats for up to two channels.
        EXPECT_EQ(decoder->read(more, 4, &error), 0);
    }
}

// AAC is lossy, so length and RMS are compared instead of single samples.
TEST(AudioDecoder, CompressedAudioDecodesToTheSameLengthAndLoudness)
{
    // An AAC file as the call recordings are written: 16 kHz mono.
    QTemporaryDir dir;
    const QString path = dir.filePath("answer.m4a");
    std::unique_ptr<AacWriter> writer = AacWriter::create();
    QString error;
    ASSERT_TRUE(writer->open(path, &error)) << error.toStdString();
    const QByteArray pcm = sine(AacWriter::sampleRate, 1, 2.0);
    // The writer takes a count of samples, hence half the bytes.
    ASSERT_TRUE(writer->write(reinterpret_cast<const qint16 *>(pcm.constData()), int(pcm.size() / 2)));
    // The file is complete only after this, so it is read back afterwards.
    ASSERT_TRUE(writer->finish(&error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray m4a = file.readAll();

    auto decoder = makeDecoder();
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open(m4a, &error)) << error.toStdString();
    EXPECT_EQ(decoder->sampleRate(), AacWriter::sampleRate);
    EXPECT_EQ(decoder->channelCount(), 1);
    const std::vector<float> samples = decodeAll(*decoder, 1000, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The encoder's priming and padding add less than a tenth of a second.
    EXPECT_NEAR(double(samples.size()) / AacWriter::sampleRate, 2.0, 0.1);
    double energy = 0;
    for (float s : samples)
        energy += double(s) * s;
    const double rms = std::sqrt(energy / double(samples.size()));
    // The sine's own: 12000 / 32768 / sqrt(2).
    EXPECT_NEAR(rms, 0.259, 0.03);

    // Cut short before the index at its end, the file cannot be played.
    auto cut = makeDecoder();
    ASSERT_TRUE(cut);
    // Emptied so that text found below can only come from the failed open.
    error.clear();
    EXPECT_FALSE(cut->open(m4a.left(m4a.size() / 2), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AudioDecoder, BytesThatAreNotAudioAreRefusedWithAReason)
{
    const QByteArray wav = WavFile::encode(sine(16000, 1, 0.2), 16000, 1);
    // An empty reason accepts whatever non-empty text the decoder gives.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"nothing", QByteArray(), "The audio data is empty."},
        {"text", QByteArray("not audio at all, just text"), "The audio data is not in a format that can be played."},
        {"noise", QByteArray(4000, '\x5a'), "The audio data is not in a format that can be played."},
        {"a header alone", wav.left(12), ""},
    };
    for (const Case &c : cases) {
        auto decoder = makeDecoder();
        ASSERT_TRUE(decoder);
        QString error;
        EXPECT_FALSE(decoder->open(c.bytes, &error)) << c.name;
        if (c.reason.isEmpty())
            EXPECT_FALSE(error.isEmpty()) << c.name;
        else
            EXPECT_EQ(error, c.reason) << c.name;
        float out[4];
        // A decoder that failed to open answers -1, not the 0 that means the end of the audio.
        EXPECT_EQ(decoder->read(out, 2, &error), -1) << c.name;
    }
}
