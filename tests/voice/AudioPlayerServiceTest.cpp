/*
 * Plays answers through a fake player and checks who gets told when one ends. Each call to play()
 * replaces the previous player, and its completion runs once when the answer ends or fails, but
 * not when it is stopped from outside or replaced. Failures also reach a separate handler with a
 * reason. The volume comes from the shared user defaults, which the fixture installs around each
 * test.
 */
#include "core/UserDefaults.h"
#include "support/FakeAudioPlayer.h"
#include "voice/AudioPlayerService.h"

#include <gtest/gtest.h>

namespace {
class AudioPlayerServiceTest : public ::testing::Test {
protected:
    // The service reads its preferences through the shared pointer, so it is set before the test
    // body and cleared in TearDown while the member still exists.
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    UserDefaults defaults;
    // The fake accepts only bytes that start with this prefix: "RIFF-one" loads, "garbage" does
    // not.
    FakeAudioPlayer::Factory players{"RIFF"};
    AudioPlayerService service;
};
} // namespace

TEST_F(AudioPlayerServiceTest, ASecondAnswerReplacesTheFirstWithoutItsCompletion)
{
    int first = 0;
    int second = 0;
    service.play("RIFF-one", [&] { ++first; });
    ASSERT_EQ(players.created(), 1);
    // The volume is set before play, so no sound comes out at the wrong level.
    EXPECT_EQ(players.record(0).calls, (QStringList{"load", "setVolume", "prepareToPlay", "play"}));
    service.play("RIFF-two", [&] { ++second; });
    EXPECT_TRUE(players.record(0).calls.endsWith(QStringLiteral("stop")));
    // The record outlives its player; a null pointer here means the service has destroyed the
    // replaced player.
    EXPECT_EQ(players.record(0).player, nullptr);
    players.current()->finish(true);
    players.current()->finish(true); // a second end does not call it again
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // The finished player stays.
    EXPECT_EQ(service.audioPlayer(), players.current());
    EXPECT_FALSE(service.audioPlayer()->isPlaying());
}

TEST_F(AudioPlayerServiceTest, UnreadableBytesCompleteAtOnceAndLeaveNoPlayer)
{
    for (const QByteArray &bytes : {QByteArray(), QByteArray("garbage")}) {
        // A playable answer comes first, so that there is a player to drop and a completion to be
        // left over.
        service.play("RIFF-ok", [] {});
        int calls = 0;
        service.play(bytes, [&] { ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(service.audioPlayer(), nullptr);
        // The earlier completion stays stored but its player is gone.
        EXPECT_TRUE(service.hasPendingCompletion());
    }
}

TEST_F(AudioPlayerServiceTest, EveryFailureEndsTheAnswerOnceAndTellsWhy)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::function<void(FakeAudioPlayer &)> fail; // none: the bytes are refused at load
        QString reason;
    } cases[] = {
        {"unreadable bytes", "garbage", {}, "The operation couldn’t be completed. (unreadable audio)"},
        {"decoding error", "RIFF", [](FakeAudioPlayer &p) { p.failDecoding("bad frame"); }, "bad frame"},
        {"decoding error without a reason", "RIFF", [](FakeAudioPlayer &p) { p.failDecoding(QString()); }, "unknown"},
        {"no sound server", "RIFF",
         [](FakeAudioPlayer &p) { p.failPlayback("The sound server is not available (Connection refused)."); },
         "The sound server is not available (Connection refused)."},
    };
    QStringList told;
    service.setFailureHandler([&](const QString &reason) { told << reason; });
    for (const Case &c : cases) {
        told.clear();
        int calls = 0;
        service.play(c.bytes, [&] { ++calls; });
        // Refused bytes have already ended the answer inside play(); the other cases are still
        // waiting at this point.
        if (c.fail) {
            EXPECT_EQ(calls, 0) << c.name;
            c.fail(*players.current());
            // A later end of the same player changes nothing.
            players.current()->finish(false);
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_FALSE(service.hasPendingCompletion()) << c.name;
        EXPECT_EQ(told, QStringList{c.reason}) << c.name;
    }
    // An answer that plays to its end, or is stopped from outside, is no failure.
    told.clear();
    service.play("RIFF", {});
    players.current()->finish(true);
    // An empty completion is allowed; ending or stopping such an answer must not try to call it.
    service.play("RIFF", {});
    service.stopAndClear();
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(AudioPlayerServiceTest, StoppingFromOutsideSkipsTheCompletion)
{
    int calls = 0;
    service.play("RIFF", [&] { ++calls; });
    service.audioPlayer()->stop();
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioPlayerServiceTest, VolumeComesFromThePreferences)
{
    struct Case {
        QVariant stored;
        float volume;
    } cases[] = {{QVariant(), 0.8f},     {QVariant(50), 0.5f}, {QVariant(120.0), 1.0f},
                 {QVariant(-10), 0.0f},  {QVariant(QStringLiteral("50")), 0.8f}, {QVariant(true), 0.8f}};
    // Until applyPreferences() runs the volume is full; the 0.8 default appears only once the
    // preferences have been read.
    EXPECT_FLOAT_EQ(service.preferredVolume(), 1.0f);
    service.play("RIFF", {});
    for (const Case &c : cases) {
        // Numbers are percentages, clamped to 0 to 100: 50 gives 0.5, 120 gives 1.0 and -10 gives
        // 0. An absent value, a string or a bool gives 0.8, even the string "50".
        defaults.set(QStringLiteral("pref_voiceVolume"), c.stored);
        service.applyPreferences();
        EXPECT_FLOAT_EQ(service.preferredVolume(), c.volume) << c.stored.toString().toStdString();
        // The answer that plays changes at once.
        EXPECT_FLOAT_EQ(service.audioPlayer()->volume(), c.volume);
    }
    // A new player must start at the preferred volume too; the last stored value was a bool, hence
    // 0.8.
    service.play("RIFF", {});
    EXPECT_FLOAT_EQ(service.audioPlayer()->volume(), 0.8f);
}
