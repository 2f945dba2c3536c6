#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A sine tone of `seconds` at `hertz`, half of full scale, as a 44.1 kHz WAV file in `dir`.
QString sineTone(const QTemporaryDir &dir, int hertz, int seconds);

// A sound server of the test's own beside the session's, which the test can kill and restart as a
// crash or an update would. While this object lives PULSE_SERVER names it, so every sound-server
// client the test process makes from then on connects here. Its null sinks are `sinks`, and its
// source "mic" listens to the first sink's monitor.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(QStringList sinks);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    QString address() const;
    // Starts (or starts again) the server and waits until it answers.
    bool start();
    // Ends it at once, as a crash would.
    void kill();
    // Holds it still (SIGSTOP), as a server that hangs; thaw() lets it go on.
    void freeze();
    void thaw();
    bool pactl(const QStringList &args);
    // What pactl printed, empty when it failed.
    QString pactlOutput(const QStringList &args);
    // The recording streams clients have open (the remapped source's own is none).
    int recordingStreams();
    // Plays a file into a sink; playerDone() waits for its end.
    void play(const QString &sink, const QString &wav);
    bool playerDone();
    void stopPlayer();

private:
    bool runPactl(const QStringList &args, QString *out);

    QTemporaryDir m_dir;
    QStringList m_sinks;
    QProcess m_server;
    QProcess m_player;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
