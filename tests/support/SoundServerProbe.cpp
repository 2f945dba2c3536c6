/*
 * Makes a test tone, lists the streams playing on a sound server, and records a source to measure
 * what was heard. Stream details are parsed from pactl's text output, and recordings come from a
 * parec child process whose raw output is collected when it is stopped. The tone, the recording
 * and the tone detector share one format, 16-bit little-endian mono at 16 kHz, so a change of rate
 * has to be made in all three.
 */
#include "support/SoundServerProbe.h"

#include "support/TestUtil.h"
#include "core/WavFile.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace soundprobe {

QByteArray toneWav(double seconds)
{
    const int frames = int(seconds * 16000);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    // 1000 Hz at 16 kHz gives 16 samples a cycle, peaking at 16384, half of full scale; 0.5 s
    // makes 8000 frames.
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / 16000))), pcm.data() + 2 * i);
    return WavFile::encode(pcm, 16000, 1);
}

QList<SinkInput> sinkInputs(const QString &address)
{
    QProcess pactl;
    pactl.start("pactl", {"-s", address, "list", "sink-inputs"});
    // A failed or late pactl gives the same empty list as a server with no streams.
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return {};
    static const QRegularExpression header(QStringLiteral("^Sink Input #(\\d+)"));
    static const QRegularExpression pid(QStringLiteral("application\\.process\\.id = \"(\\d+)\""));
    static const QRegularExpression sink(QStringLiteral("^\\s*Sink: (\\d+)"));
    // The lazy match takes the line's first percentage, so "front-left: 32768 / 50%" yields 50.
    static const QRegularExpression volume(QStringLiteral("^\\s*Volume: .*?(\\d+)%"));
    QList<SinkInput> inputs;
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        if (const auto m = header.match(line); m.hasMatch()) {
            SinkInput input;
            input.index = m.captured(1).toInt();
            inputs.append(input);
            continue;
        }
        // Text before the first header belongs to no stream.
        if (inputs.isEmpty())
            continue;
        SinkInput &input = inputs.last();
        if (const auto m = pid.match(line); m.hasMatch())
            input.pid = m.captured(1).toLongLong();
        else if (const auto m = sink.match(line); m.hasMatch())
            input.sink = m.captured(1);
        else if (const auto m = volume.match(line); m.hasMatch() && input.volumePercent < 0)
            input.volumePercent = m.captured(1).toInt();
    }
    return inputs;
}

QList<SinkInput> sinkInputsOf(const QString &address, qint64 pid)
{
    QList<SinkInput> mine = sinkInputs(address);
    mine.removeIf([pid](const SinkInput &i) { return i.pid != pid; });
    return mine;
}

Recorder::~Recorder()
{
    stop();
}

bool Recorder::start(const QString &address, const QString &source)
{
    m_parec.start("parec", {"-s", address, "--device=" + source, "--format=s16le", "--rate=16000", "--channels=1",
                            "--latency-msec=50", "--raw"});
    return m_parec.waitForStarted(5000);
}

QByteArray Recorder::stop()
{
    // A parec that ended by itself still has its output buffered here.
    if (m_parec.state() == QProcess::NotRunning)
        return m_parec.readAllStandardOutput();
    m_parec.terminate();
    waitUntil([&] { return m_parec.state() == QProcess::NotRunning; }, 5000);
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
    return m_parec.readAllStandardOutput();
}

double Recorder::peak(const QByteArray &pcm)
{
    int largest = 0;
    // Widening to int before abs lets -32768 count as 32768, which gives exactly 1.0.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        largest = std::max(largest, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return largest / 32768.0;
}

double Recorder::toneSeconds(const QByteArray &pcm, double hz)
{
    constexpr int block = 320; // 20 ms at 16 kHz
    const double coefficient = 2 * std::cos(2 * M_PI * hz / 16000);
    int heard = 0;
    // A trailing part shorter than 640 bytes is not counted.
    for (qsizetype at = 0; at + 2 * block <= pcm.size(); at += 2 * block) {
        // Goertzel: the power at `hz` against the block's whole power.
        double s1 = 0, s2 = 0, energy = 0;
        for (int i = 0; i < block; ++i) {
            const double x = qFromLittleEndian<qint16>(pcm.constData() + at + 2 * i) / 32768.0;
            energy += x * x;
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double tone = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        // Checked first below, so a silent block never divides by zero energy.
        const bool loud = std::sqrt(energy / block) > 0.05;
        // The ratio is 1 for a pure tone at 1000 Hz: amplitude 0.5 gives tone 6400 and energy 40,
        // so 12800 / 12800.
        if (loud && 2 * tone / (block * energy) > 0.8)
            ++heard;
    }
    return heard * 0.02;
}

} // namespace soundprobe
