/*
 * Makes players whose progress is driven by the test and whose traces outlive them. The factory
 * adds a shared record to its list for each player it makes; the player writes its calls, data and
 * state there and clears its back pointer when destroyed, so the record stays readable afterwards.
 * Playing never ends by itself: the test calls one of the finish or fail methods, which run the
 * owner's callback.
 */
#include "support/FakeAudioPlayer.h"

FakeAudioPlayer::Factory::Factory(QByteArray readablePrefix)
    : m_records(std::make_shared<QList<std::shared_ptr<Record>>>())
{
    // The lambda shares the list rather than holding the factory object, so it stays valid
    // wherever the function is copied.
    auto records = m_records;
    AudioPlayer::setFactory([records, readablePrefix]() -> std::unique_ptr<AudioPlayer> {
        auto record = std::make_shared<Record>();
        records->append(record);
        return std::make_unique<FakeAudioPlayer>(record, readablePrefix);
    });
}

FakeAudioPlayer::Factory::~Factory()
{
    AudioPlayer::setFactory(nullptr);
}

FakeAudioPlayer *FakeAudioPlayer::Factory::current() const
{
    // Searches from the newest record back and skips destroyed players: with players 1 to 3 made
    // and 3 destroyed, it returns player 2.
    for (auto it = m_records->crbegin(); it != m_records->crend(); ++it)
        if ((*it)->player)
            return (*it)->player;
    return nullptr;
}

FakeAudioPlayer::FakeAudioPlayer(std::shared_ptr<Record> record, QByteArray readablePrefix)
    : m_record(std::move(record))
    , m_prefix(std::move(readablePrefix))
{
    m_record->player = this;
}

FakeAudioPlayer::~FakeAudioPlayer()
{
    m_record->player = nullptr;
}

bool FakeAudioPlayer::load(const QByteArray &data, QString *error)
{
    m_record->calls << QStringLiteral("load");
    // The empty test matters when the prefix is empty too, because any data starts with an empty
    // prefix. A refused load is still logged and keeps the earlier data.
    if (data.isEmpty() || !data.startsWith(m_prefix)) {
        if (error)
            *error = QStringLiteral("The operation couldn’t be completed. (unreadable audio)");
        return false;
    }
    m_record->data = data;
    return true;
}

void FakeAudioPlayer::setVolume(float volume)
{
    m_record->calls << QStringLiteral("setVolume");
    m_record->volume = volume;
}

void FakeAudioPlayer::prepareToPlay()
{
    m_record->calls << QStringLiteral("prepareToPlay");
}

bool FakeAudioPlayer::play()
{
    m_record->calls << QStringLiteral("play");
    m_record->playing = true;
    return true;
}

void FakeAudioPlayer::stop()
{
    m_record->calls << QStringLiteral("stop");
    // Runs no callback, unlike finish().
    m_record->playing = false;
}

void FakeAudioPlayer::finish(bool successfully)
{
    // Cleared before the callback, so a handler that asks isPlaying() gets false. The two fail
    // methods keep the same order.
    m_record->playing = false;
    if (onFinished)
        onFinished(successfully);
}

void FakeAudioPlayer::failDecoding(const QString &error)
{
    m_record->playing = false;
    if (onDecodeError)
        onDecodeError(error);
}

void FakeAudioPlayer::failPlayback(const QString &reason)
{
    m_record->playing = false;
    if (onPlaybackError)
        onPlaybackError(reason);
}
