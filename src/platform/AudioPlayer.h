#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// One player of one encoded audio file held in memory. Used on the main thread; its callbacks run
// there too. Stopping from outside ends playback without calling any of them.
class AudioPlayer {
public:
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;

    virtual ~AudioPlayer() = default;

    // False, with the reason in *error, when the bytes are not audio this player can read.
    virtual bool load(const QByteArray &data, QString *error) = 0;
    virtual void setVolume(float volume) = 0; // 0 to 1
    virtual float volume() const = 0;
    virtual void prepareToPlay() = 0;
    // Starts playback and returns at once; how it ends comes through one of the callbacks below.
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Playback reached its end by itself.
    std::function<void(bool successfully)> onFinished;
    // The audio could not be decoded while playing.
    std::function<void(const QString &error)> onDecodeError;
    // Playback could not start or broke off for another reason than the audio: no sound server,
    // the server went away or stopped answering. The reason is readable.
    std::function<void(const QString &reason)> onPlaybackError;

    // A new player of the current kind (the sound server's own client unless replaced).
    static std::unique_ptr<AudioPlayer> create();
    // Replaces the kind of player made by create() (tests); an empty factory restores the default.
    static void setFactory(Factory factory);

    // Asks Qt Multimedia for its FFmpeg backend (unless the environment chose one): the GStreamer
    // backend finds no device on plain PulseAudio sessions. Takes effect only before Qt
    // Multimedia's first use, so every layer on Qt Multimedia calls it on construction.
    static void selectMediaBackend();
};
