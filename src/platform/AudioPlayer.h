#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// One player of one encoded audio file held in memory. Used on the main thread.
// Stopping from outside ends playback without calling onFinished.
class AudioPlayer {
public:
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;

    virtual ~AudioPlayer() = default;

    // False, with the reason in *error, when the bytes are not audio this player can read.
    virtual bool load(const QByteArray &data, QString *error) = 0;
    virtual void setVolume(float volume) = 0; // 0 to 1
    virtual float volume() const = 0;
    virtual void prepareToPlay() = 0;
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Playback reached its end by itself.
    std::function<void(bool successfully)> onFinished;
    // The audio could not be decoded while playing.
    std::function<void(const QString &error)> onDecodeError;

    // A new player of the current kind (Qt Multimedia unless replaced).
    static std::unique_ptr<AudioPlayer> create();
    // Replaces the kind of player made by create() (tests); an empty factory restores Qt's.
    static void setFactory(Factory factory);

    // Asks Qt Multimedia for its FFmpeg backend (unless the environment chose one): the GStreamer
    // backend finds no output device on plain PulseAudio sessions. Takes effect only before Qt
    // Multimedia's first use, so every audio layer calls it on construction.
    static void selectMediaBackend();
};
