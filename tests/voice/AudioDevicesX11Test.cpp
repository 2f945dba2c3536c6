// The Linux audio layers against the session's PulseAudio server (null sink, "mic" source).
#include "platform/AudioDevicesQt.h"
#include "platform/AudioInputPulse.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"
#include "voice/AudioDeviceManager.h"
#include "support/RecorderWait.h"
#include "recording/AudioRecorder.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

TEST(AudioDevicesQt, ListsTheSessionDevicesAndChangesDefaults)
{
    AudioDevicesQt devices;
    ASSERT_TRUE(devices.hasInputDevice());
    // The session may list other devices too, so the test looks for "mic" and does not compare the
    // whole list.
    bool sawMic = false;
    for (const AudioDeviceInfo &d : devices.devices())
        sawMic = sawMic || (d.id == QLatin1String("mic") && d.hasInput);
    EXPECT_TRUE(sawMic);
    // findDeviceID is static and reads the shared device list, so the local object has to be
    // installed before the lookup.
    AudioDevices::setShared(&devices);
    const auto id = AudioDeviceManager::findDeviceID(QStringLiteral(" virtualmic "), AudioDeviceScope::input);
    // Reset before the assertion below, because a failing ASSERT returns at once and would leave
    // the shared pointer aimed at a destroyed local.
    AudioDevices::setShared(nullptr);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, QStringLiteral("mic"));
    EXPECT_TRUE(devices.setDefaultDevice(QStringLiteral("mic"), AudioDeviceScope::input));
    EXPECT_FALSE(devices.setDefaultDevice(QStringLiteral("no-such-source"), AudioDeviceScope::input));
}

TEST(AudioDevicesQt, TheInputCheckAsksTheServerItselfEveryTime)
{
    // Constructing the server does not start it, which gives the first check a server that is
    // down.
    PrivateSoundServer server({"voice"});
    AudioDevicesQt devices;
    using Outcome = AudioInputCheck::Outcome;
    const QString refused = QStringLiteral("The sound server is not available (Connection refused).");
    // Down when first asked, then up: Qt's device registry would never see it.
    AudioInputCheck check = devices.checkInput();
    EXPECT_EQ(check.outcome, Outcome::serverUnavailable);
    EXPECT_EQ(check.reason, refused);
    ASSERT_TRUE(server.start());
    // The same devices object is asked again after each change, so an answer remembered from an
    // earlier check would fail here.
    check = devices.checkInput();
    EXPECT_EQ(check.outcome, Outcome::available) << check.reason.toStdString();
    EXPECT_TRUE(check.reason.isEmpty());
    EXPECT_TRUE(devices.hasInputDevice());
    // Gone and back.
    server.kill();
    check = devices.checkInput();
    EXPECT_EQ(check.outcome, Outcome::serverUnavailable);
    // Only the start is compared, since the detail in parentheses can differ after a kill.
    EXPECT_TRUE(check.reason.startsWith("The sound server is not available (")) << check.reason.toStdString();
    ASSERT_TRUE(server.start());
    EXPECT_EQ(devices.checkInput().outcome, Outcome::available);
    // Only the output's monitor left: no input.
    ASSERT_TRUE(server.pactl({"unload-module", "module-remap-source"}));
    // The server still runs, so the outcome must be noInput and not serverUnavailable.
    check = devices.checkInput();
    EXPECT_EQ(check.outcome, Outcome::noInput);
    EXPECT_EQ(check.reason, QStringLiteral("No audio input device is available."));
}

TEST(AudioInputPulse, DeliversWholeFloatBuffersAndTheTailAtStop)
{
    AudioInputPulse input;
    const AudioInputFormat format = input.inputFormat();
    ASSERT_TRUE(format.isValid());
    // Guards frames and channels, which the tap writes while the test thread reads them.
    std::mutex m;
    QList<int> frames;
    int channels = 0;
    input.installTap(4096, format, [&](const AudioInputBuffer &b) {
        std::lock_guard lock(m);
        frames << b.frameLength;
        channels = b.channelCount;
        EXPECT_NE(b.data, nullptr);
    });
    QString error;
    ASSERT_TRUE(input.start(&error)) << error.toStdString();
    EXPECT_TRUE(input.isRunning());
    // The lock is held only for each look at the list, so the tap can append between two looks.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return frames.size() >= 3;
    }, 10000));
    input.stop();
    EXPECT_FALSE(input.isRunning());
    // Taken only after stop() has returned: the tail reaches the tap during stop(), and the tap
    // needs this same mutex.
    std::lock_guard lock(m);
    EXPECT_EQ(channels, format.channelCount);
    // Whole buffers while running; the last one may be the partial tail.
    for (int f : frames.mid(0, frames.size() - 1))
        EXPECT_EQ(f, 4096);
    EXPECT_GT(frames.last(), 0);
    EXPECT_LE(frames.last(), 4096);
}

TEST(AudioInputPulse, StopPassesOnTheUnfinishedLastBuffer)
{
    AudioInputPulse input;
    const AudioInputFormat format = input.inputFormat();
    ASSERT_TRUE(format.isValid());
    // Ten seconds a buffer: a short recording never fills one.
    const int bufferFrames = int(format.sampleRate) * 10;
    std::mutex m;
    QList<int> frames;
    input.installTap(bufferFrames, format, [&](const AudioInputBuffer &b) {
        std::lock_guard lock(m);
        frames << b.frameLength;
    });
    QString error;
    ASSERT_TRUE(input.start(&error)) << error.toStdString();
    QElapsedTimer timer;
    timer.start();
    // The condition is never true, so this simply records until the wait runs out.
    waitUntil([] { return false; }, 700);
    input.stop();
    // Read after stop(), so the time spent stopping counts as possible recording time.
    const double seconds = timer.elapsed() / 1000.0;
    std::lock_guard lock(m);
    // No buffer was filled, so the single delivery is the tail handed over by stop().
    ASSERT_EQ(frames.size(), 1);
    EXPECT_GT(frames.first(), 0);
    // Half a second of slack on top of the measured time: 0.7 s at 48000 Hz allows 57600 frames,
    // far below a full buffer.
    EXPECT_LE(frames.first(), int(format.sampleRate * (seconds + 0.5)));
}

TEST(AudioInputPulse, RecorderRecordsFromTheDefaultSource)
{
    AudioRecorder recorder;
    // Atomic because the level callback may run on another thread than the one that polls it.
    std::atomic<int> levels{0};
    recorder.setOnAudioLevel([&](float) { ++levels; });
    // A result that tests true here is a failure to start.
    ASSERT_FALSE(startAndWait(recorder));
    // Waiting for a few levels makes sure sound has really arrived before the stop.
    ASSERT_TRUE(waitUntil([&] { return levels.load() >= 3; }, 10000));
    const auto stopped = stopAndWait(recorder);
    EXPECT_GT(stopped.pcmData.size(), 2000);
    EXPECT_EQ(stopped.pcmData.size() % 2, 0);
}
