// The voice recorder against a real sound server of the test's own, which the test kills,
// restarts and gives a new default input.
#include "support/PcmSamples.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"
#include "support/RecorderWait.h"
#include "recording/AudioRecorder.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

using pcmsamples::peak;

// Sign changes a second from the first loud sample to the last: twice the tone's frequency.
double crossingsPerSecond(const QByteArray &pcm)
{
    const int n = int(pcm.size() / 2);
    auto at = [&](int i) { return int(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)); };
    int first = -1;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (std::abs(at(i)) > 2000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last - first < 1600)
        return 0;
    int crossings = 0;
    int sign = 0;
    for (int i = first; i <= last; ++i) {
        const int v = at(i);
        if (v == 0)
            continue;
        const int s = v > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            ++crossings;
        sign = s;
    }
    return crossings * 16000.0 / (last - first);
}

// One press of the key: records until `levels` loud levels arrived (or the time is up).
struct Press {
    AudioRecorder &recorder;
    std::atomic<int> loudLevels{0};

    std::optional<ServiceError> start()
    {
        loudLevels = 0;
        recorder.setOnAudioLevel([this](float level) { loudLevels += level > 0.2f; });
        return startAndWait(recorder);
    }
    bool hear(int levels) { return waitUntil([&] { return loudLevels.load() >= levels; }, 20000); }
};

} // namespace

// The server goes away while the key is held: the recording ends there without a crash and hands
// over what came before; a press while it is down fails with the reason; once it is back the next
// press records again with the same recorder.
TEST(AudioRecorderX11, SurvivesTheSoundServerGoingAwayAndRecordsOnceItIsBack)
{
    PrivateSoundServer server({"voice"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QTemporaryDir dir;
    const QString wav = sineTone(dir, 1000, 30);
    ASSERT_TRUE(QFile::exists(wav));
    server.play("voice", wav);

    AudioRecorder recorder;
    QStringList lost;
    recorder.setOnInputLost([&](const QString &reason) { lost << reason; });
    Press press{recorder};
    const auto started = press.start();
    ASSERT_FALSE(started) << started->description.toStdString();
    ASSERT_TRUE(press.hear(3));
    server.kill();
    ASSERT_TRUE(waitUntil([&] { return !recorder.audioEngine()->lastError().isEmpty(); }, 10000));
    EXPECT_TRUE(recorder.isRecording());
    // The owner hears of it once, with the reason, while the recording still counts as running.
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); }, 5000));
    EXPECT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost.first().startsWith("The sound server is not available (")) << lost.first().toStdString();
    const AudioRecorder::StopResult cut = stopAndWait(recorder);
    EXPECT_GT(peak(cut.pcmData), 8000) << "the tone before the server went away is kept";

    // Down: the press fails at once with the reason the user reads after "❌ Recording failed: ".
    const auto down = press.start();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->domain, AudioRecorder::errorDomain);
    EXPECT_TRUE(down->description.startsWith("The sound server is not available")) << down->description.toStdString();
    EXPECT_FALSE(recorder.isRecording());

    // Back: the next press records the tone.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    server.play("voice", wav);
    const auto again = press.start();
    ASSERT_FALSE(again) << again->description.toStdString();
    ASSERT_TRUE(press.hear(3));
    const AudioRecorder::StopResult back = stopAndWait(recorder);
    EXPECT_GE(back.pcmData.size(), 8000); // the three buffers heard at least
    EXPECT_GT(peak(back.pcmData), 8000);
}

// A new default input between two presses (a headset plugged in): the second recording comes from
// it, although the recorder keeps its engine between presses.
TEST(AudioRecorderX11, TheNextRecordingUsesANewDefaultInput)
{
    PrivateSoundServer server({"voice", "headsetsink"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"load-module", "module-remap-source", "master=headsetsink.monitor", "source_name=headset"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QTemporaryDir dir;
    const QString low = sineTone(dir, 440, 30);
    const QString high = sineTone(dir, 1500, 30);
    ASSERT_TRUE(QFile::exists(low) && QFile::exists(high));
    // The built-in microphone hears 440 Hz, the headset 1500 Hz, all along.
    server.play("voice", low);
    QProcess headsetPlayer;
    headsetPlayer.start("paplay", {"-s", server.address(), "--device=headsetsink", high});

    AudioRecorder recorder;
    Press press{recorder};
    ASSERT_FALSE(press.start());
    ASSERT_TRUE(press.hear(5));
    const double first = crossingsPerSecond(stopAndWait(recorder).pcmData);
    EXPECT_NEAR(first, 880, 120);

    ASSERT_TRUE(server.pactl({"set-default-source", "headset"}));
    ASSERT_FALSE(press.start());
    ASSERT_TRUE(press.hear(5));
    const double second = crossingsPerSecond(stopAndWait(recorder).pcmData);
    EXPECT_NEAR(second, 3000, 300) << "still recording the first default";

    headsetPlayer.kill();
    headsetPlayer.waitForFinished(5000);
}
