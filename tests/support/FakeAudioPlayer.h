#pragma once

#include "platform/AudioPlayer.h"

#include <QList>
#include <QStringList>

#include <memory>

// Players for tests: FakeAudioPlayer::Factory installs itself as AudioPlayer's factory for its
// lifetime and keeps a log of every player it made. A player accepts bytes that start with the
// rig's "readable" prefix and ends only when the test says so.
class FakeAudioPlayer : public AudioPlayer {
public:
    struct Record {
        QByteArray data;
        QStringList calls;
        float volume = 1.0f;
        bool playing = false;
        FakeAudioPlayer *player = nullptr; // null once the player is destroyed
    };

    class Factory {
    public:
        explicit Factory(QByteArray readablePrefix = "RIFF");
        ~Factory();
        int created() const { return int(m_records->size()); }
        Record &record(int i) { return *(*m_records)[i]; }
        // The newest live player.
        FakeAudioPlayer *current() const;

    private:
        std::shared_ptr<QList<std::shared_ptr<Record>>> m_records;
    };

    FakeAudioPlayer(std::shared_ptr<Record> record, QByteArray readablePrefix);
    ~FakeAudioPlayer() override;

    bool load(const QByteArray &data, QString *error) override;
    void setVolume(float volume) override;
    float volume() const override { return m_record->volume; }
    void prepareToPlay() override;
    bool play() override;
    void stop() override;
    bool isPlaying() const override { return m_record->playing; }

    // Ends playback as the device would.
    void finish(bool successfully = true);
    void failDecoding(const QString &error);
    // The sound server is gone, as the device would report it.
    void failPlayback(const QString &reason);

private:
    std::shared_ptr<Record> m_record;
    QByteArray m_prefix;
};
