#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// What a sound server is playing, asked with its own tools (pactl, parec): what reaches it, never
// what the program believes it plays.
struct SinkInput {
    int index = -1;
    qint64 pid = 0;       // application.process.id
    QString sink;         // the sink's index
    int volumePercent = -1; // the first channel's
};

namespace soundprobe {

// A WAV file of a 1 kHz tone at half scale, 16 kHz mono.
QByteArray toneWav(double seconds);

// The streams playing on the server at `address` (a PULSE_SERVER value).
QList<SinkInput> sinkInputs(const QString &address);
// Those of one process.
QList<SinkInput> sinkInputsOf(const QString &address, qint64 pid);

// Records a source (a sink's monitor) as 16 kHz mono 16-bit from start() to stop().
class Recorder {
public:
    ~Recorder();
    bool start(const QString &address, const QString &source);
    QByteArray stop();
    // The largest absolute sample, 0 to 1.
    static double peak(const QByteArray &pcm);
    // How long a tone of `hz` (as toneWav's) is heard: 20 ms blocks that are loud and mostly that tone.
    static double toneSeconds(const QByteArray &pcm, double hz = 1000);

private:
    QProcess m_parec;
};

} // namespace soundprobe
