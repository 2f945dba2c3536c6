#pragma once

#include "platform/AudioPlayer.h"

#include <QBuffer>
#include <QPointer>

class QAudioOutput;
class QMediaPlayer;

// Plays from a memory buffer through Qt Multimedia (FFmpeg or GStreamer backend) on the default
// output device. The bytes are probed with libavformat (opened at the first probe) so that
// unreadable data fails at load time, as a file player would.
class AudioPlayerQt : public AudioPlayer {
public:
    AudioPlayerQt();
    ~AudioPlayerQt() override;

    bool load(const QByteArray &data, QString *error) override;
    void setVolume(float volume) override;
    float volume() const override;
    void prepareToPlay() override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override;

    // The container format libavformat recognises in the bytes, empty when none (also when
    // libavformat cannot be opened).
    static QString probeFormat(const QByteArray &data);

private:
    bool m_backendChosen = false;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QBuffer m_buffer;
    QByteArray m_data;
    bool m_stoppedByCaller = false;
};
