/*
 * Plays one spoken answer at a time through a player it owns, and tells the caller when that
 * answer has ended or failed. A new answer first stops the held player, then loads the bytes,
 * hooks up the callbacks and starts. Finish and error callbacks all lead to one pending
 * completion; errors also go to the failure handler, after the completion. A finished player stays
 * held until it is replaced or cleared.
 */
#include "voice/AudioPlayerService.h"

#include "core/UserDefaults.h"
#include "core/ConsoleLine.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
void print(const QString &line)
{
    printLine(line);
}
} // namespace

AudioPlayerService &AudioPlayerService::shared()
{
    static AudioPlayerService instance;
    return instance;
}

void AudioPlayerService::play(const QByteArray &data, std::function<void()> completion)
{
    if (m_audioPlayer) {
        m_audioPlayer->stop();
        m_audioPlayer.reset();
        // Gives the output device a moment to let go of the previous stream.
        QThread::msleep(50);
    }

    auto player = AudioPlayer::create();
    QString error;
    // The new player is loaded before it becomes the held one, so unreadable bytes leave no player
    // held. The completion still runs, so a caller waiting on it is not left hanging.
    if (!player->load(data, &error)) {
        print(QStringLiteral("❌ Audio playback error: ") + error);
        if (completion)
            completion();
        reportFailure(error);
        return;
    }

    m_audioPlayer = std::move(player);
    AudioPlayer *p = m_audioPlayer.get();
    // Each callback checks that its player is still the held one, so a late report from a replaced
    // player cannot complete the answer that followed it.
    p->onFinished = [this, p](bool ok) {
        if (m_audioPlayer.get() == p)
            audioPlayerDidFinishPlaying(ok);
    };
    p->onDecodeError = [this, p](const QString &message) {
        if (m_audioPlayer.get() == p)
            audioPlayerDecodeErrorDidOccur(message);
    };
    p->onPlaybackError = [this, p](const QString &reason) {
        if (m_audioPlayer.get() == p)
            audioPlayerPlaybackErrorDidOccur(reason);
    };
    p->setVolume(m_preferredVolume);
    p->prepareToPlay();
    m_completionHandler = std::move(completion);
    print(QStringLiteral("🔊 Playing audio response (%1 bytes)").arg(data.size()));
    p->play();
}

bool AudioPlayerService::stopAndClear()
{
    if (!m_audioPlayer)
        return false;
    m_audioPlayer->stop();
    m_audioPlayer.reset();
    m_completionHandler = nullptr;
    return true;
}

void AudioPlayerService::audioPlayerDidFinishPlaying(bool successfully)
{
    print(QStringLiteral("🔊 Audio playback finished (success: %1)")
              .arg(successfully ? QStringLiteral("true") : QStringLiteral("false")));
    complete();
}

void AudioPlayerService::audioPlayerDecodeErrorDidOccur(const QString &error)
{
    const QString reason = error.isEmpty() ? QStringLiteral("unknown") : error;
    print(QStringLiteral("❌ Audio decode error: ") + reason);
    complete();
    reportFailure(reason);
}

void AudioPlayerService::audioPlayerPlaybackErrorDidOccur(const QString &reason)
{
    print(QStringLiteral("❌ Audio playback error: ") + reason);
    complete();
    reportFailure(reason);
}

void AudioPlayerService::complete()
{
    // The member is emptied before the call, so a handler that starts another answer keeps the
    // completion it sets there, and none runs twice.
    auto handler = std::exchange(m_completionHandler, nullptr);
    if (handler)
        handler();
}

void AudioPlayerService::setFailureHandler(std::function<void(const QString &)> handler)
{
    m_failureHandler = std::move(handler);
}

void AudioPlayerService::reportFailure(const QString &reason)
{
    // Calls a copy, as the handler may replace or remove itself through setFailureHandler while it
    // runs.
    if (auto handler = m_failureHandler)
        handler(reason);
}

void AudioPlayerService::applyPreferences()
{
    const UserDefaults &defaults = UserDefaults::standard();
    const QString key = QStringLiteral("pref_voiceVolume");
    double value = 80;
    const QVariant stored = defaults.object(key);
    const auto type = stored.typeId();
    // Only real numbers count: a stored string "50" is ignored and leaves 80.
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong
        || type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float)
        value = stored.toDouble();
    // std::clamp lets NaN through, so it is caught first. A stored 150 becomes 100 and plays at
    // 1.0; 80 plays at 0.8.
    if (std::isnan(value))
        value = 80;
    value = std::clamp(value, 0.0, 100.0);
    m_preferredVolume = float(value / 100.0);
    if (m_audioPlayer)
        m_audioPlayer->setVolume(m_preferredVolume);
}
