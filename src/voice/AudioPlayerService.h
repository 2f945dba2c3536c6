#pragma once

#include "platform/AudioPlayer.h"

#include <QByteArray>

#include <functional>
#include <memory>

// Plays spoken answers one at a time at the volume chosen in the preferences. Main thread only.
class AudioPlayerService {
public:
    static AudioPlayerService &shared();

    // Stops and replaces any answer still playing (whose completion is then never called).
    // The completion runs once when the new answer ends, or at once when it cannot be played.
    void play(const QByteArray &data, std::function<void()> completion = {});
    // Reads "pref_voiceVolume" (0-100, 80 when missing or not a number).
    void applyPreferences();

    // The current or last player; others silence it through stopAndClear().
    AudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    // Stops the held player (playing or finished) and drops it with its pending completion, which
    // is then never called. False when no player was held.
    bool stopAndClear();
    float preferredVolume() const { return m_preferredVolume; }
    bool hasPendingCompletion() const { return bool(m_completionHandler); }
    // Told, with the readable reason, of every answer that could not be played to its end
    // (unreadable bytes, a decoding error, no sound server); an empty handler removes it.
    void setFailureHandler(std::function<void(const QString &reason)> handler);

    AudioPlayerService() = default;

private:
    void audioPlayerDidFinishPlaying(bool successfully);
    void audioPlayerDecodeErrorDidOccur(const QString &error);
    void audioPlayerPlaybackErrorDidOccur(const QString &reason);
    // Calls the pending completion, once.
    void complete();
    void reportFailure(const QString &reason);

    std::unique_ptr<AudioPlayer> m_audioPlayer;
    std::function<void()> m_completionHandler;
    std::function<void(const QString &)> m_failureHandler;
    float m_preferredVolume = 1.0f;
};
