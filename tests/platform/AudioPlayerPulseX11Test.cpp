// The spoken-answer player against a sound server of the test's own, which the test kills and
// restarts as a crash or an update would. What is checked is what reaches the server: the player's
// stream and the sound on the output's monitor.
#include "platform/AudioPlayerPulse.h"
#include "platform/PulseClient.h"
#include "support/PrivateSoundServer.h"
#include "support/SoundServerProbe.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>


namespace {

// How a player's playback ended, as its callbacks told it.
struct Outcome {
    int finished = 0;
    QStringList decodeErrors;
    QStringList playbackErrors;
    int total() const { return finished + int(decodeErrors.size() + playbackErrors.size()); }
};

void watch(AudioPlayer &player, Outcome &outcome)
{
    player.onFinished = [&outcome](bool) { ++outcome.finished; };
    player.onDecodeError = [&outcome](const QString &e) { outcome.decodeErrors << e; };
    player.onPlaybackError = [&outcome](const QString &e) { outcome.playbackErrors << e; };
}

qint64 self()
{
    return QCoreApplication::applicationPid();
}

// Plays a tone to its end and checks that it reached the server and its output.
void playsToTheEnd(PrivateSoundServer &server, const QString &sink)
{
    AudioPlayerPulse player;
    Outcome outcome;
    watch(player, outcome);
    QString error;
    const QByteArray tone = soundprobe::toneWav(1.5);
    soundprobe::Recorder monitor;
    ASSERT_TRUE(monitor.start(server.address(), sink + ".monitor"));
    // What the caller's thread spends on the start, recorded beside the result (the first answer
    // of a process opens the decoder module).
    QElapsedTimer onCaller;
    onCaller.start();
    ASSERT_TRUE(player.load(tone, &error)) << error.toStdString();
    ASSERT_TRUE(player.play());
    const qint64 callerMs = onCaller.elapsed();
    ::testing::Test::RecordProperty("load_and_play_on_caller_ms", int(callerMs));
    std::printf("load and play on the caller's thread: %lld ms\n", static_cast<long long>(callerMs));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(waitUntil([&] { return soundprobe::sinkInputsOf(server.address(), self()).size() == 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return outcome.total() == 1; }, 10000));
    EXPECT_EQ(outcome.finished, 1) << outcome.playbackErrors.join("; ").toStdString();
    EXPECT_FALSE(player.isPlaying());
    // The bytes were read, and the decoder module opened, by a thread other than the caller's.
    EXPECT_NE(player.decoderThread(), nullptr);
    EXPECT_NE(player.decoderThread(), QThread::currentThread());
    const double peak = soundprobe::Recorder::peak(monitor.stop());
    EXPECT_GT(peak, 0.3);
    EXPECT_TRUE(waitUntil([&] { return soundprobe::sinkInputsOf(server.address(), self()).isEmpty(); }, 5000));
}

} // namespace

TEST(AudioPlayerPulse, PlaysToTheEndThroughTheServersOutputAndFollowsTheVolumeAtOnce)
{
    PrivateSoundServer server({"speaker"});
    ASSERT_TRUE(server.start());
    playsToTheEnd(server, "speaker");

    // The volume is the stream's: set before the start and changed while it plays.
    AudioPlayerPulse player;
    Outcome outcome;
    watch(player, outcome);
    QString error;
    ASSERT_TRUE(player.load(soundprobe::toneWav(3), &error)) << error.toStdString();
    player.setVolume(1.0f);
    ASSERT_TRUE(player.play());
    QList<SinkInput> mine;
    ASSERT_TRUE(waitUntil([&] { return (mine = soundprobe::sinkInputsOf(server.address(), self())).size() == 1; }, 5000));
    EXPECT_EQ(mine.first().volumePercent, 100);
    player.setVolume(0.0f);
    EXPECT_FLOAT_EQ(player.volume(), 0.0f);
    EXPECT_TRUE(waitUntil([&] {
        mine = soundprobe::sinkInputsOf(server.address(), self());
        return mine.size() == 1 && mine.first().volumePercent == 0;
    }, 3000));
    // Stopped from outside: the stream goes and no callback comes.
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(waitUntil([&] { return soundprobe::sinkInputsOf(server.address(), self()).isEmpty(); }, 3000));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(outcome.total(), 0);
}

TEST(AudioPlayerPulse, AnAnswerAfterTheServerRestartedPlaysAndOneWithoutAServerSaysWhy)
{
    PrivateSoundServer server({"speaker"});
    ASSERT_TRUE(server.start());
    playsToTheEnd(server, "speaker");

    // The server dies under a playing answer: the answer ends with the reason.
    {
        AudioPlayerPulse player;
        Outcome outcome;
        watch(player, outcome);
        QString error;
        ASSERT_TRUE(player.load(soundprobe::toneWav(5), &error));
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return soundprobe::sinkInputsOf(server.address(), self()).size() == 1; }, 5000));
        server.kill();
        ASSERT_TRUE(waitUntil([&] { return outcome.total() == 1; }, 5000));
        ASSERT_EQ(outcome.playbackErrors.size(), 1);
        EXPECT_TRUE(outcome.playbackErrors.first().startsWith("The sound server is not available ("))
            << outcome.playbackErrors.first().toStdString();
        EXPECT_FALSE(player.isPlaying());
    }

    // No server: the answer ends at once with the reason.
    {
        AudioPlayerPulse player;
        Outcome outcome;
        watch(player, outcome);
        QString error;
        ASSERT_TRUE(player.load(soundprobe::toneWav(1), &error));
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return outcome.total() == 1; }, 5000));
        EXPECT_EQ(outcome.finished, 0);
        EXPECT_EQ(outcome.playbackErrors, QStringList{"The sound server is not available (Connection refused)."});
        EXPECT_FALSE(player.isPlaying());
    }

    // Back again: the next answer plays.
    ASSERT_TRUE(server.start());
    playsToTheEnd(server, "speaker");
}

TEST(AudioPlayerPulse, AServerThatStopsAnsweringEndsTheAnswerAfterTheTimeOut)
{
    // Takes connections and never answers, as a server stopped with SIGSTOP does.
    QTemporaryDir dir;
    QLocalServer hung;
    ASSERT_TRUE(hung.listen(dir.filePath("native")));
    QList<QLocalSocket *> held;
    QObject::connect(&hung, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *s = hung.nextPendingConnection())
            held << s;
    });
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("native")).toUtf8());
    {
        AudioPlayerPulse player;
        Outcome outcome;
        watch(player, outcome);
        QString error;
        ASSERT_TRUE(player.load(soundprobe::toneWav(1), &error));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(player.play());
        EXPECT_TRUE(waitUntil([&] { return outcome.total() == 1; }, PulseClient::timeoutMs + 3000));
        EXPECT_GE(timer.elapsed(), PulseClient::timeoutMs - 100);
        EXPECT_EQ(outcome.playbackErrors, QStringList{"The sound server is not available (Timeout)."});
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(held.isEmpty());
    }
    qputenv("PULSE_SERVER", previous);
}

// Empty bytes are refused at once; other bytes are read off the caller's thread, so bytes that are
// not audio end their playback with the reason, once, on the caller's thread.
TEST(AudioPlayerPulse, BytesThatAreNotAudioEndTheirPlaybackWithTheReason)
{
    AudioPlayerPulse player;
    Outcome outcome;
    watch(player, outcome);
    QThread *toldOn = nullptr;
    player.onPlaybackError = [&](const QString &e) {
        outcome.playbackErrors << e;
        toldOn = QThread::currentThread();
    };
    QString error;
    EXPECT_FALSE(player.load(QByteArray(), &error));
    EXPECT_EQ(error, "The audio data is empty.");
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isPlaying());

    ASSERT_TRUE(player.load(QByteArray("not audio at all, just text"), &error));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return outcome.total() == 1; }, 10000));
    EXPECT_EQ(outcome.playbackErrors, QStringList{"The audio data is not in a format that can be played."});
    EXPECT_EQ(toldOn, QThread::currentThread());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.decoderThread(), nullptr);
}
