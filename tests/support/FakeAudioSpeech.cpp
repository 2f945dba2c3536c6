/*
 * Turns text into mono float samples at a device's rate by having espeak-ng write a WAV file,
 * decoding it and resampling. A failure at any step gives an empty vector, so callers must check
 * for that before feeding the result.
 */
#include "support/FakeAudioSpeech.h"

#include "core/WavFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

std::vector<float> FakeAudioSpeech::resample(const std::vector<float> &in, double fromRate, double toRate)
{
    if (in.empty() || fromRate <= 0 || toRate <= 0)
        return {};
    // Counts the output points that fall within the input: 3 samples from rate 2 to rate 4 give
    // floor(2 * 4 / 2) + 1 = 5.
    const size_t outCount = size_t(std::floor(double(in.size() - 1) * toRate / fromRate)) + 1;
    std::vector<float> out(outCount);
    for (size_t i = 0; i < outCount; ++i) {
        const double pos = double(i) * fromRate / toRate;
        const size_t a = size_t(pos);
        // Capped at the last sample, so the final point does not read past the end. In that
        // example output 1 sits at 0.5, halfway between samples 0 and 1.
        const size_t b = std::min(a + 1, in.size() - 1);
        const double t = pos - double(a);
        out[i] = float(double(in[a]) * (1.0 - t) + double(in[b]) * t);
    }
    return out;
}

std::vector<float> FakeAudioSpeech::spoken(const QString &text, double deviceRate)
{
    // Removes the directory and the WAV file on every return.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, text});
    if (!espeak.waitForFinished(20000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto wav = WavFile::decode(file.readAll());
    if (!wav || wav->channels != 1)
        return {};
    std::vector<float> samples(size_t(wav->samples.size() / 2));
    // Two bytes per sample, scaled to -1.0 up to just under 1.0: 16384 becomes 0.5.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(wav->samples.constData() + 2 * i)) / 32768.0f;
    return resample(samples, wav->sampleRate, deviceRate);
}
