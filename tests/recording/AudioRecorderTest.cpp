/*
 * Drives AudioRecorder from the test side: a fake clock, fake devices and fake engines stand in
 * for the hardware, and the tests feed samples by hand. A start or stop is asked for on the main
 * thread, the slow work runs on the recorder's own queue, and the answer comes back through the
 * main queue, so a test has to keep that queue turning before it checks a result. The first two
 * tests call the static sample conversion directly. The later ones follow the engine's life
 * through pre-warming, reuse, reset after empty recordings, failed starts and a sound server that
 * does not answer.
 */
#include "core/UserDefaults.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "support/RecorderWait.h"
#include "support/StdoutCapture.h"
#include "recording/AudioRecorder.h"
#include "core/WavFile.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Reads the bytes as little-endian 16-bit samples whatever the host's byte order. The halved size
// drops an odd last byte.
std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> out(size_t(pcm.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return out;
}

class AudioRecorderTest : public ::testing::Test {
protected:
    // The preferences are applied to static state, so without this call a gain set by one test
    // would carry over into the next.
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        AudioRecorder::applyPreferences();
    }
    // Work still queued runs first, while the store and the fakes exist. Then the standard store
    // is unset, because it points to a member that is destroyed with the fixture.
    void TearDown() override
    {
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }

    // As fixture members these are built before a test body makes its recorder and destroyed after
    // that recorder is gone.
    UserDefaults defaults;
    FakeScheduler clock;
    FakeAudioDevices devices;
    FakeAudioInputs inputs;
};

} // namespace

// The count is the frames divided by rate / 16000, rounded down for each buffer. 4096 frames at
// 48000 give 4096 / 3 = 1365, at 44100 they give 4096 / 2.75625 = 1486, and two frames at 48000
// are too few for one sample.
TEST(AudioRecorderConversion, DownsamplesFirstChannelPerBuffer)
{
    struct Case {
        double rate;
        int frames;
        int expectedCount;
    } cases[] = {{48000, 4096, 1365}, {44100, 4096, 1486}, {16000, 4096, 4096}, {48000, 2, 0}, {48000, 3, 1}};
    for (const Case &c : cases) {
        std::vector<float> data(size_t(c.frames));
        // Neighbouring frames differ, so a sample taken from the frame next to the right one fails
        // the check below.
        for (int i = 0; i < c.frames; ++i)
            data[size_t(i)] = float(i % 100) / 100.0f;
        AudioInputBuffer buffer{data.data(), 1, c.frames};
        QByteArray out;
        EXPECT_EQ(AudioRecorder::appendDownsampled(buffer, c.rate, out), c.expectedCount) << c.rate << " " << c.frames;
        ASSERT_EQ(out.size(), c.expectedCount * 2);
        const auto s = samplesOf(out);
        const double ratio = c.rate / 16000.0;
        // Each output is one input frame picked by a truncated index, with no averaging. At 44100
        // the ratio is 2.75625, so output 1 comes from frame 2 and output 2 from frame 5.
        for (int i = 0; i < c.expectedCount; ++i)
            ASSERT_EQ(s[size_t(i)], qint16(data[size_t(int(ratio * i))] * 32767.0f)) << i;
    }
}

TEST(AudioRecorderConversion, ClampsScalesAndIgnoresOtherChannels)
{
    // Input is clamped to -1..1, scaled by 32767 and cut toward zero. So 0.5 gives 16383.5 and is
    // stored as 16383, -0.00004 gives -1.31 and is stored as -1, and -32768 is not reached even
    // for -7.
    struct Case {
        float in;
        qint16 out;
    } cases[] = {{1.0f, 32767}, {1.5f, 32767}, {-1.0f, -32767}, {-7.0f, -32767}, {0.5f, 16383},
                 {-0.5f, -16383}, {0.0f, 0}, {0.00002f, 0}, {-0.00004f, -1}};
    for (const Case &c : cases) {
        // Stereo at 16 kHz: the right channel must never leak in.
        std::vector<float> data{c.in, 0.25f};
        AudioInputBuffer buffer{data.data(), 2, 1};
        QByteArray out;
        ASSERT_EQ(AudioRecorder::appendDownsampled(buffer, 16000, out), 1);
        EXPECT_EQ(samplesOf(out)[0], c.out) << c.in;
    }
    // A buffer without data adds nothing and reports a count of 0.
    QByteArray out;
    EXPECT_EQ(AudioRecorder::appendDownsampled(AudioInputBuffer{}, 48000, out), 0);
    EXPECT_TRUE(out.isEmpty());
}

// The gain runs in a straight line from 2 at sensitivity 0 to 8 at 100, so 25 gives 2 + 6 * 0.25 =
// 3.5. Values outside 0..100 are clamped. With nothing stored the gain is 5, the middle of the
// range, and a string counts as nothing stored: "80" gives 5, not 6.8.
TEST_F(AudioRecorderTest, SensitivitySetsTheLevelGain)
{
    struct Case {
        QVariant stored;
        float gain;
    } cases[] = {{QVariant(), 5.0f},      {QVariant(0.0), 2.0f},  {QVariant(100), 8.0f},
                 {QVariant(150.0), 8.0f}, {QVariant(-20), 2.0f},  {QVariant(QStringLiteral("80")), 5.0f},
                 {QVariant(25.0), 3.5f}};
    for (const Case &c : cases) {
        defaults.set(QStringLiteral("pref_inputSensitivity"), c.stored);
        AudioRecorder::applyPreferences();
        EXPECT_FLOAT_EQ(AudioRecorder::levelAmplification(), c.gain) << c.stored.toString().toStdString();
    }
}

TEST_F(AudioRecorderTest, LevelsAreSmoothedAndCarryOverToTheNextRecording)
{
    AudioRecorder recorder;
    QList<float> levels;
    recorder.setOnAudioLevel([&](float l) { levels << l; });
    ASSERT_FALSE(startAndWait(recorder));

    std::vector<float> quiet(4096, 0.05f); // mean 0.05 x gain 5 = 0.25
    std::vector<float> loud(4096, -0.5f);  // 2.5, capped at 1
    inputs.feed(quiet);
    inputs.feed(loud);
    EXPECT_TRUE(inputs.feedBufferWithoutData()); // level 0 reported, smoothing untouched
    // The levels reach the callback through the main queue, so the list stays short until it is
    // drained.
    drainMainQueue();
    ASSERT_EQ(levels.size(), 3);
    EXPECT_NEAR(levels[0], 0.075f, 1e-5);
    EXPECT_NEAR(levels[1], 0.075f * 0.7f + 0.3f, 1e-5);
    EXPECT_FLOAT_EQ(levels[2], 0.0f);
    // The reported 0 went to the callback alone. The stored level is still that of the loud
    // buffer.
    EXPECT_FLOAT_EQ(recorder.currentLevel(), levels[1]);

    const auto first = stopAndWait(recorder);
    // Two buffers of 1365 samples at two bytes each; the buffer without data adds none.
    EXPECT_EQ(first.pcmData.size(), 2 * 1365 * 2);

    // A stop clears the callback; the next recording starts from the last level.
    levels.clear();
    ASSERT_FALSE(startAndWait(recorder));
    inputs.feed(quiet);
    drainMainQueue();
    EXPECT_TRUE(levels.isEmpty());
    // The smoothing goes on from 0.3525, so the quiet buffer now gives 0.24675 + 0.075 = 0.32175
    // where a fresh start would give 0.075.
    EXPECT_NEAR(recorder.currentLevel(), (0.075f * 0.7f + 0.3f) * 0.7f + 0.075f, 1e-5);
    stopAndWait(recorder);
}

// A stop with nothing running still answers, with an empty result, and is not counted as an empty
// recording. A start while recording answers without an error and leaves the running engine alone.
TEST_F(AudioRecorderTest, StartAndStopOutOfTurnChangeNothing)
{
    AudioRecorder recorder;
    const auto idle = stopAndWait(recorder);
    EXPECT_FALSE(idle.url);
    EXPECT_TRUE(idle.pcmData.isEmpty());
    EXPECT_FALSE(stopFileAndWait(recorder));
    EXPECT_EQ(recorder.consecutiveFailures(), 0);

    ASSERT_FALSE(startAndWait(recorder));
    EXPECT_TRUE(recorder.isRecording());
    const int engines = inputs.enginesCreated();
    EXPECT_FALSE(startAndWait(recorder));
    EXPECT_EQ(inputs.enginesCreated(), engines);
    EXPECT_EQ(inputs.runningEngine()->calls().count(QStringLiteral("start")), 1);
    stopAndWait(recorder);
}

// The duration is the clock's time between start and stop, not the length of the audio: the one
// buffer fed holds only about 85 ms, yet 1500 is expected.
TEST_F(AudioRecorderTest, MeasuresTheDurationByTheClockAndReusesTheEngine)
{
    AudioRecorder recorder;
    ASSERT_FALSE(startAndWait(recorder));
    FakeAudioInput *engine = inputs.runningEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->tapBufferFrames(), 4096);
    // The tap is set at the device's own rate; the samples are brought down to 16 kHz afterwards.
    EXPECT_EQ(engine->tapFormat().sampleRate, 48000);
    clock.advance(1.5);
    inputs.feed(std::vector<float>(4096, 0.1f));
    const auto r = stopAndWait(recorder);
    EXPECT_EQ(recorder.audioDurationMs(), 1500);
    EXPECT_EQ(r.pcmData.size(), 1365 * 2);
    EXPECT_FALSE(r.url);
    // A stop halts the engine and removes its tap but keeps the engine, which is why the second
    // start below creates no other.
    EXPECT_TRUE(recorder.isEngineReady());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->hasTap());

    ASSERT_FALSE(startAndWait(recorder));
    EXPECT_EQ(inputs.enginesCreated(), 1);
    stopAndWait(recorder);
    recorder.cleanup();
    EXPECT_EQ(recorder.audioDurationMs(), 0);
}

TEST_F(AudioRecorderTest, TwoEmptyRecordingsResetTheEngine)
{
    AudioRecorder recorder;
    ASSERT_FALSE(startAndWait(recorder));
    stopAndWait(recorder);
    EXPECT_EQ(recorder.consecutiveFailures(), 1);
    // One empty recording must not cause a reset, so whatever the stop queued is run before the
    // engine is checked.
    drainMainQueue();
    EXPECT_TRUE(recorder.isEngineReady());

    ASSERT_FALSE(startAndWait(recorder));
    // Read when the stop answers: the reset it schedules may run right after.
    int failuresAtAnswer = -1;
    recorder.stopRecordingWithPCM([&](const AudioRecorder::StopResult &) { failuresAtAnswer = recorder.consecutiveFailures(); });
    ASSERT_TRUE(waitUntil([&] { return failuresAtAnswer >= 0; }));
    EXPECT_EQ(failuresAtAnswer, 2);
    // The reset runs on the main queue and a fresh engine is pre-warmed in the background.
    ASSERT_TRUE(waitUntil([&] { return recorder.consecutiveFailures() == 0 && recorder.isEngineReady(); }));
    // The first engine served both empty recordings; the second is the one built by the reset.
    EXPECT_EQ(inputs.enginesCreated(), 2);

    // A recording with sound clears the count.
    ASSERT_FALSE(startAndWait(recorder));
    stopAndWait(recorder);
    EXPECT_EQ(recorder.consecutiveFailures(), 1);
    ASSERT_FALSE(startAndWait(recorder));
    // 100 frames come to just 33 samples, which is enough for the recording not to count as empty.
    inputs.feed(std::vector<float>(100, 0.2f));
    EXPECT_FALSE(stopAndWait(recorder).pcmData.isEmpty());
    EXPECT_EQ(recorder.consecutiveFailures(), 0);
}

TEST_F(AudioRecorderTest, InvalidFormatTriesAFreshEngineOnce)
{
    AudioRecorder recorder;
    // The failing read uses up the first engine, and the retry on a second one succeeds. Two
    // failing reads, as below, use up both tries, so the start ends in an error and the recorder
    // keeps no engine.
    inputs.failFormatReads(1);
    ASSERT_FALSE(startAndWait(recorder));
    EXPECT_EQ(inputs.enginesCreated(), 2);
    stopAndWait(recorder);

    AudioRecorder second;
    inputs.failFormatReads(2);
    const auto error = startAndWait(second);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("AudioRecorder"));
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(error->description, QStringLiteral("Invalid audio format - microphone may be in use. Please try again."));
    EXPECT_FALSE(second.isRecording());
    EXPECT_FALSE(second.isEngineReady());
    EXPECT_EQ(second.audioEngine(), nullptr);

    // An engine that knows why there is no format (no sound server) has the user read that.
    AudioRecorder third;
    inputs.failFormatReads(2);
    inputs.setFormatError(QStringLiteral("The sound server is not available (Connection refused)."));
    const auto unreachable = startAndWait(third);
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->code, 2);
    EXPECT_EQ(unreachable->description, QStringLiteral("The sound server is not available (Connection refused)."));
    EXPECT_EQ(third.audioEngine(), nullptr);
    // Back again: the next start records.
    ASSERT_FALSE(startAndWait(third));
    EXPECT_TRUE(third.isRecording());
    stopAndWait(third);
}

TEST_F(AudioRecorderTest, AStartTheDeviceRefusesIsReported)
{
    AudioRecorder recorder;
    // The device's own text is passed on as the error, and the same recorder can start once the
    // device accepts.
    inputs.setStartError(QStringLiteral("device busy"));
    const auto error = startAndWait(recorder);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("device busy"));
    EXPECT_FALSE(recorder.isRecording());
    inputs.setStartError({});
    ASSERT_FALSE(startAndWait(recorder));
    EXPECT_TRUE(recorder.isRecording());
    stopAndWait(recorder);
}

TEST_F(AudioRecorderTest, PrewarmBuildsAnEngineUnlessMicrophoneMissingOrRecording)
{
    {
        devices.setHasInputDevice(false);
        AudioRecorder recorder;
        recorder.prepareEngine();
        // Asked on the recorder's queue, never on the main thread, which must not wait on the server.
        ASSERT_TRUE(waitUntil([&] { return devices.inputChecks() == 1; }));
        // The condition is never true: this just keeps the event loop turning for 100 ms, so that
        // an engine built by mistake would have time to show up.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(inputs.enginesCreated(), 0);
        EXPECT_EQ(devices.mainThreadInputChecks(), 0);
        // The next block shares this fake and needs a microphone.
        devices.setHasInputDevice(true);
    }
    {
        AudioRecorder recorder;
        recorder.prepareEngine();
        ASSERT_TRUE(waitUntil([&] { return recorder.isEngineReady(); }));
        AudioInput *warm = recorder.audioEngine();
        EXPECT_TRUE(static_cast<FakeAudioInput *>(warm)->calls().contains(QStringLiteral("prepare")));
        ASSERT_FALSE(startAndWait(recorder));
        EXPECT_EQ(recorder.audioEngine(), warm);
        EXPECT_EQ(inputs.enginesCreated(), 1);
        stopAndWait(recorder);
    }
}

// With the shared pool's only thread blocked, the engine can become ready only if pre-warming does
// not depend on that pool.
TEST_F(AudioRecorderTest, PrewarmIsNotHeldUpByAStarvedSharedPool)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // The pool's one thread waits for longer than the test does.
    std::atomic<bool> release = false;
    pool->start([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    AudioRecorder recorder;
    recorder.prepareEngine();
    // The result is kept and checked at the end, because a failed assertion here would leave the
    // pool blocked and limited to one thread for later tests.
    const bool ready = waitUntil([&] { return recorder.isEngineReady(); });
    // This has to come before waitForDone, which would otherwise wait forever. The wait in turn
    // keeps the task from reading the flag after it has gone out of scope.
    release = true;
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(ready);
}

TEST_F(AudioRecorderTest, PrewarmArrivingDuringARecordingIsDiscarded)
{
    AudioRecorder recorder;
    // The start is asked for first; the pre-warm queued behind it finds the recording running.
    const auto started = RecorderWait::start(recorder);
    recorder.prepareEngine();
    ASSERT_TRUE(RecorderWait::wait(started));
    ASSERT_FALSE(*started);
    AudioInput *engine = recorder.audioEngine();
    // The pre-warm does build a second engine. Waiting for the live count to fall back to one
    // shows that it was let go.
    ASSERT_TRUE(waitUntil([&] { return inputs.enginesCreated() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return inputs.liveEngines() == 1; }));
    // Anything the pre-warm still had to do on the main queue is done before the recorder's engine
    // is compared.
    drainMainQueue();
    EXPECT_EQ(recorder.audioEngine(), engine);
    EXPECT_TRUE(recorder.isRecording());
    inputs.feed(std::vector<float>(4096, 0.1f));
    EXPECT_EQ(stopAndWait(recorder).pcmData.size(), 1365 * 2);
}

TEST_F(AudioRecorderTest, APrewarmedEngineIsTheOneTheNextStartUses)
{
    AudioRecorder recorder;
    recorder.prepareEngine();
    // Asked for right behind the pre-warm: the start waits its turn on the recorder's queue.
    ASSERT_FALSE(startAndWait(recorder));
    // Had the start run ahead of the pre-warm, it would have built an engine of its own and the
    // count would be 2.
    EXPECT_EQ(inputs.enginesCreated(), 1);
    inputs.feed(std::vector<float>(4096, 0.1f));
    EXPECT_EQ(stopAndWait(recorder).pcmData.size(), 1365 * 2);
}

TEST_F(AudioRecorderTest, ResetFromAnotherThreadRunsOnTheMainThread)
{
    AudioRecorder recorder;
    ASSERT_FALSE(startAndWait(recorder));
    stopAndWait(recorder);
    std::thread t([&] { recorder.resetEngine(); });
    // Joining does not turn the main queue, so a reset handed to that queue is still waiting at
    // the next check.
    t.join();
    // Nothing changed on the background thread.
    EXPECT_TRUE(recorder.isEngineReady());
    drainMainQueue();
    // The old engine was ready too, so the count of 2 is what shows that a new one took its place.
    ASSERT_TRUE(waitUntil([&] { return recorder.isEngineReady() && inputs.enginesCreated() == 2; }));
}

TEST_F(AudioRecorderTest, FileModeWritesTheRecordingAsWav)
{
    AudioRecorder recorder;
    // Without this the recorder hands over samples only and its stop result has no file path.
    recorder.setPcmOnlyMode(false);
    ASSERT_FALSE(startAndWait(recorder));
    const auto path = recorder.tempFileURL();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->endsWith(QStringLiteral("voice_%1.wav").arg(clock.now().toSecsSinceEpoch())));
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (i % 2) ? 0.25f : -0.25f;
    inputs.feed(tone);
    const auto url = stopFileAndWait(recorder);
    ASSERT_EQ(url, path);
    QFile file(*url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto wav = WavFile::decode(file.readAll());
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->channels, 1);
    // The size is in bytes. Each buffer is downsampled by itself, so the remainders are lost
    // twice: 1365 + 234 = 1599 samples, where 4800 frames taken at once would give 1600.
    EXPECT_EQ(wav->samples.size(), (1365 + 234) * 2); // 4096 frames, then 704
    file.close();
    recorder.cleanup();
    EXPECT_FALSE(QFile::exists(*url));
    EXPECT_FALSE(recorder.tempFileURL());
}

// The sound server does not answer: the start waits on the recorder's queue while the main queue
// keeps turning. A second start joins the pending one, and a stop asked for meanwhile runs once
// the start is over, handing over what the start recorded. The caller reads what it read before.
TEST_F(AudioRecorderTest, AStartThatHangsLeavesTheMainQueueFreeAndKeepsTheOrder)
{
    struct Case {
        const char *name;
        QString startError;
        // Two failures are needed for a start to fail, since the first one only makes the recorder
        // try a fresh engine.
        int formatFailures;
        QString formatError;
        std::optional<QString> read; // what the caller reads; nullopt: it started
        int pcmBytes;
    };
    const QString noServer = QStringLiteral("The sound server is not available (Timeout).");
    const Case cases[] = {
        {"starts", {}, 0, {}, std::nullopt, 1365 * 2},
        {"the device refuses", QStringLiteral("device busy"), 0, {}, QStringLiteral("device busy"), 0},
        {"no sound server", {}, 2, noServer, noServer, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own set of inputs, so its counts begin at zero.
        FakeAudioInputs rig;
        rig.setStartError(c.startError);
        rig.failFormatReads(c.formatFailures);
        rig.setFormatError(c.formatError);
        rig.setSamplesAtStart(std::vector<float>(4096, 0.1f));
        rig.holdServer();
        AudioRecorder recorder;
        MainLoopTicker ticker;

        QStringList answers;
        std::optional<ServiceError> first, second;
        std::optional<AudioRecorder::StopResult> stopped;
        recorder.startRecording([&](const std::optional<ServiceError> &e) {
            answers << "start";
            // An empty error stands for a start that worked, so that a set value means the answer
            // has come.
            first = e.value_or(ServiceError{});
        });
        recorder.startRecording([&](const std::optional<ServiceError> &e) {
            answers << "second start";
            second = e.value_or(ServiceError{});
        });
        // Two starts were asked for but a single call waits on the server: the second has joined
        // the first.
        ASSERT_TRUE(waitUntil([&] { return rig.callsWaiting() == 1; }));
        ASSERT_TRUE(ticker.keepsTurning());
        EXPECT_TRUE(recorder.isStarting());
        EXPECT_TRUE(answers.isEmpty());

        recorder.stopRecordingWithPCM([&](const AudioRecorder::StopResult &r) {
            answers << "stop";
            stopped = r;
        });
        // The stop shows in the recorder's state at once, although the start it has to wait for
        // still hangs.
        EXPECT_FALSE(recorder.isStarting());
        EXPECT_FALSE(recorder.isRecording());
        rig.releaseServer();
        ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }));
        EXPECT_EQ(answers, (QStringList{"start", "second start", "stop"}));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->description, c.read.value_or(QString()));
        EXPECT_EQ(second->description, first->description);
        if (c.read) {
            EXPECT_EQ(first->domain, AudioRecorder::errorDomain);
        }
        EXPECT_EQ(stopped->pcmData.size(), c.pcmBytes);
        // A successful case counts one start for the two requests; a refused start is not counted.
        EXPECT_EQ(rig.starts(), c.read ? 0 : 1);
        EXPECT_FALSE(rig.runningEngine());
        EXPECT_FALSE(recorder.isRecording());
        // A start that failed leaves no empty recording to count.
        EXPECT_EQ(recorder.consecutiveFailures(), 0);

        // The next start records again.
        rig.setStartError({});
        ASSERT_FALSE(startAndWait(recorder));
        EXPECT_TRUE(recorder.isRecording());
        stopAndWait(recorder);
    }
}

// A starved machine: nothing reached the tap while the key was held, but the server had captured
// the press. The stop waits for those samples off the main thread (which keeps turning) and hands
// them over; a press whose samples never came hands over nothing and counts as empty.
TEST_F(AudioRecorderTest, AStopTakesTheSamplesTheServerStillHeldWithoutHoldingUpTheMainThread)
{
    AudioRecorder recorder;
    ASSERT_FALSE(startAndWait(recorder));
    // Six buffers at 48 kHz (half a second), none of it delivered before the release.
    inputs.setSamplesAtStop(std::vector<float>(6 * 4096, 0.25f));
    inputs.holdServer();
    MainLoopTicker ticker;
    const auto stop = RecorderWait::stop(recorder);
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_TRUE(waitUntil([&] { return inputs.callsWaiting() == 1; }));
    ASSERT_TRUE(ticker.keepsTurning()) << "the main thread waits for the server";
    // The samples are still with the server, so an answer at this point could only have been given
    // without them.
    EXPECT_FALSE(stop.answered());
    inputs.releaseServer();
    ASSERT_TRUE(RecorderWait::wait(stop));
    const QByteArray pcm = (*stop).pcmData;
    EXPECT_EQ(pcm.size(), 6 * 1365 * 2);
    const std::vector<qint16> samples = samplesOf(pcm);
    // 0.25 * 32767 is 8191.75, cut to 8191. The input is constant, so a gap or a stray sample
    // between the six buffers would show.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](qint16 v) { return v == qint16(0.25f * 32767.0f); }));
    EXPECT_EQ(recorder.consecutiveFailures(), 0);
    EXPECT_EQ(inputs.stopsOnMainThread(), 0);

    // Nothing at all: an empty recording, counted, and the log says that no audio came.
    inputs.setSamplesAtStop({});
    ASSERT_FALSE(startAndWait(recorder));
    clock.advance(0.8);
    // Capturing begins after the start, so the text holds what is printed from the stop on.
    StdoutCapture out;
    EXPECT_TRUE(stopAndWait(recorder).pcmData.isEmpty());
    EXPECT_EQ(recorder.consecutiveFailures(), 1);
    EXPECT_TRUE(out.text().contains("⚠️ No audio arrived from the microphone in the 0.8 s of the recording"));
}

// A recorder let go while its start waits on the server does not hold up the thread that lets go.
TEST_F(AudioRecorderTest, ARecorderGoneDuringAHangingStartLeavesAtOnce)
{
    inputs.holdServer();
    int answered = 0;
    {
        AudioRecorder recorder;
        recorder.startRecording([&](const std::optional<ServiceError> &) { ++answered; });
        ASSERT_TRUE(waitUntil([&] { return inputs.callsWaiting() == 1; }));
    }
    // The call is still held, so the recorder's destructor returned without waiting for it.
    EXPECT_EQ(inputs.callsWaiting(), 1);
    inputs.releaseServer();
    // The engine outlives its recorder until the held call returns, and is freed then.
    ASSERT_TRUE(waitUntil([&] { return inputs.liveEngines() == 0; }));
    // A late answer would come through the main queue, so it is drained before checking that the
    // callback never ran.
    drainMainQueue();
    EXPECT_EQ(answered, 0);
}
