#pragma once

#include "platform/AudioPlayer.h"

#include <memory>

class QThread;

// Plays through a stream of its own on the sound server's default output, as 32-bit float that
// the decoder module makes of the bytes while they play. Every play() connects afresh, so a server
// that went away and came back is reached again; a server that is missing, goes away or stops
// answering for longer than PulseClient::timeoutMs ends the answer with onPlaybackError. The
// volume is the stream's own, so a change is heard at once. The bytes are decoded from a thread
// of the player's own: the first play() opens the decoder module there, never on the caller's
// thread, and bytes that are not audio end that playback with onPlaybackError.
class AudioPlayerPulse : public AudioPlayer {
public:
    AudioPlayerPulse();
    ~AudioPlayerPulse() override;

    bool load(const QByteArray &data, QString *error) override;
    void setVolume(float volume) override;
    float volume() const override;
    void prepareToPlay() override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override;

    // The thread that opened the decoder of the current playback, once it is open (tests).
    QThread *decoderThread() const;

private:
    struct Session;
    std::shared_ptr<Session> m_session;
};
