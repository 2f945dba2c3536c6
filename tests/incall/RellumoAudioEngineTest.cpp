#include "core/Logger.h"
#include "incall/RellumoAudioEngine.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/TestUtil.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace {

class RecordingDelegate : public RLAudioEngineDelegate {
public:
    struct Segment {
        QByteArray bytes;
        RLAudioChannel channel;
    };
    void audioEngineDidSegmentAudio(RellumoAudioEngine *, const QByteArray &segment, RLAudioChannel channel) override
    {
        segments.append({segment, channel});
    }
    void audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel channel) override { starts.append(channel); }
    void audioEngineDidLoseSystemAudio(RellumoAudioEngine *, const QString &reason) override { lost.append(reason); }
    void audioEngineDidLoseMicrophone(RellumoAudioEngine *, const QString &reason) override { micLost.append(reason); }

    QList<qsizetype> sizes(RLAudioChannel channel) const
    {
        QList<qsizetype> out;
        for (const Segment &s : segments)
            if (s.channel == channel)
                out << s.bytes.size();
        return out;
    }

    QList<Segment> segments;
    QList<RLAudioChannel> starts;
    QStringList lost;
    QStringList micLost;
};

// One engine on a fake clock, a fake microphone (16 kHz mono unless told) and fake system audio.
struct Rig {
    FakeScheduler clock;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    explicit Rig(AudioInputFormat format = {16000, 1})
    {
        Logger::shared().clear();
        mics.setFormat(format);
        engine->setDelegate(delegate);
    }
    ~Rig()
    {
        engine->stopCapture();
        settle();
        // A start still running on the engine's start queue holds the engine and calls into the
        // fake devices: they go only after it has let go.
        EXPECT_TRUE(waitUntil([&] { return engine.use_count() == 1; }));
    }

    std::optional<ServiceError> start()
    {
        bool done = false;
        std::optional<ServiceError> error;
        engine->startCapture([&](std::optional<ServiceError> e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        settle();
        return error;
    }
    void settle()
    {
        engine->waitForBufferQueue();
        drainMainQueue();
    }
    // Virtual time passes; every tick's pass and delivery has run afterwards.
    void advance(double seconds)
    {
        clock.advance(seconds);
        settle();
    }
    void pass()
    {
        engine->processBufferedAudio();
        settle();
    }
    // One microphone buffer of `frames` frames (16 kHz mono: 2 bytes a frame).
    void mic(float level, int frames) { ASSERT_TRUE(mics.feedConstant(level, frames)); }
    void micQuiet(int buffers)
    {
        for (int i = 0; i < buffers; ++i)
            mic(0.0f, 1);
    }
    void sys(float level, int frames) { ASSERT_TRUE(system.feedConstant(level, frames)); }
};

int logCount(const QString &text)
{
    int n = 0;
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == QLatin1String("Mic") && e.message.contains(text))
            ++n;
    return n;
}

QStringList micLogMessages()
{
    QStringList out;
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.source == QLatin1String("Mic"))
            out << e.message;
    return out;
}

constexpr float loud = 0.1f;
constexpr float quiet = 0.0f;

} // namespace

TEST(RellumoAudioEngineSegmentation, CutTable)
{
    using Mic = RLAudioChannel;
    struct Case {
        const char *name;
        std::function<void(Rig &)> script;
        QList<qsizetype> mic;
        QList<qsizetype> system;
    } cases[] = {
        {"mic 16000 bytes after speech ended", [](Rig &r) {
             r.mic(loud, 1);
             r.micQuiet(40);
             r.mic(quiet, 8000 - 41);
             r.pass();
         }, {16000}, {}},
        {"mic 15998 bytes after speech ended", [](Rig &r) {
             r.mic(loud, 1);
             r.micQuiet(40);
             r.mic(quiet, 7999 - 41);
             r.advance(3);
         }, {}, {}},
        {"mic 100000 bytes while speaking, long after the last segment", [](Rig &r) {
             r.mic(loud, 128000);
             r.pass();
             r.engine->markTranscriptionComplete(Mic::microphone);
             r.mic(loud, 50000);
             r.advance(10);
         }, {256000}, {}},
        {"mic 128000 bytes: speech began 4.0 s ago", [](Rig &r) {
             r.mic(loud, 64000);
             r.advance(3.95);
             EXPECT_TRUE(r.delegate->segments.isEmpty());
             r.advance(0.3);
         }, {128000}, {}},
        {"mic 128000 bytes: 5.0 s since the last segment", [](Rig &r) {
             r.mic(loud, 1);
             r.micQuiet(41); // speech ended at 0
             r.mic(quiet, 128000 - 42);
             r.advance(0.3); // cut at 0.3 by size
             r.engine->markTranscriptionComplete(Mic::microphone);
             r.advance(1.2);
             r.mic(loud, 64000); // speech from 1.5 on
             r.advance(3.6);     // tick at 5.1: 4.8 s since the segment, 3.6 s of speech
             EXPECT_EQ(r.delegate->segments.size(), 1);
             r.advance(0.3); // tick at 5.4: 5.1 s
         }, {256000, 128000}, {}},
        {"mic 127998 bytes: interval rules do not apply", [](Rig &r) {
             r.mic(loud, 128000);
             r.advance(0.3);
             r.engine->markTranscriptionComplete(Mic::microphone);
             r.mic(loud, 63999);
             r.advance(12);
         }, {256000}, {}},
        {"mic 0.5 s of silence after speech", [](Rig &r) {
             r.mic(loud, 9000);
             r.micQuiet(41); // speech ends now
             r.mic(loud, 1);  // new speech does not clear the silence time
             r.advance(0.4);
             EXPECT_TRUE(r.delegate->segments.isEmpty()) << "only after 0.5 s";
             r.advance(0.3);
         }, {2 * (9000 + 42)}, {}},
        {"mic 300000 bytes after a long lock go out whole", [](Rig &r) {
             r.mic(loud, 128000);
             r.pass();
             r.mic(loud, 1);
             r.mic(quiet, 149999);
             r.advance(3);
             r.engine->markTranscriptionComplete(Mic::microphone);
             r.pass();
             EXPECT_EQ(logCount("📤 Sending mic segment: 300000 bytes (9.4s)"), 1);
         }, {256000, 300000}, {}},
        {"system 100000 bytes while speaking", [](Rig &r) {
             r.sys(loud, 50000);
             r.advance(10);
         }, {}, {}},
        {"system 128000 bytes: 4.0 s since the last system segment", [](Rig &r) {
             r.sys(loud, 128000);
             r.advance(0.3);
             r.engine->markTranscriptionComplete(RLAudioChannel::system);
             r.sys(loud, 64000);
             r.advance(3.95);
             EXPECT_EQ(r.delegate->segments.size(), 1);
             r.advance(0.3);
         }, {}, {256000, 128000}},
        {"system 128000 bytes while speaking, no earlier segment", [](Rig &r) {
             r.sys(loud, 64000);
             r.advance(10);
         }, {}, {}},
        {"system speech ended after 19 quiet buffers", [](Rig &r) {
             r.sys(loud, 8000);
             for (int i = 0; i < 18; ++i)
                 r.sys(quiet, 1);
             r.pass();
             EXPECT_TRUE(r.delegate->segments.isEmpty()) << "18 quiet buffers";
             r.sys(quiet, 1);
             r.pass();
         }, {}, {2 * (8000 + 19)}},
        {"system 256000 bytes always", [](Rig &r) {
             r.sys(loud, 128000);
             r.pass();
         }, {}, {256000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        c.script(r);
        r.settle();
        EXPECT_EQ(r.delegate->sizes(RLAudioChannel::microphone), c.mic);
        EXPECT_EQ(r.delegate->sizes(RLAudioChannel::system), c.system);
    }
}

// Audio in which the side's own detector found no speech is emptied at the cut: no segment, no
// lock, and the next speech goes out by the usual rules.
TEST(RellumoAudioEngineSegmentation, AudioWithoutSpeechIsDroppedAtTheCut)
{
    struct Case {
        const char *name;
        RLAudioChannel channel;
        std::function<void(Rig &)> noSpeech; // fills the side with enough audio for a cut
        QString dropLine;
    } cases[] = {
        {"mic zeros after speech ended", RLAudioChannel::microphone, [](Rig &r) { r.mic(quiet, 8000); },
         "🔇 Dropping mic audio without speech: 16000 bytes (0.5s)"},
        {"mic hum at the threshold", RLAudioChannel::microphone, [](Rig &r) { r.mic(0.002f, 128000); },
         "🔇 Dropping mic audio without speech: 256000 bytes (8.0s)"},
        {"system zeros after speech ended", RLAudioChannel::system, [](Rig &r) { r.sys(quiet, 8000); },
         "🔇 Dropping system audio without speech: 16000 bytes (0.5s)"},
        {"system hum below the floor", RLAudioChannel::system, [](Rig &r) {
             for (int i = 0; i < 125; ++i)
                 r.sys(0.0045f, 1024);
         }, "🔇 Dropping system audio without speech: 256000 bytes (8.0s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        const bool mic = c.channel == RLAudioChannel::microphone;
        // One utterance, sent and answered, so that the side's speech has ended.
        auto utterance = [&] {
            if (mic) {
                r.mic(loud, 4000);
                r.micQuiet(41);
                r.mic(quiet, 4000);
            } else {
                r.sys(loud, 4000);
                for (int i = 0; i < 19; ++i)
                    r.sys(quiet, 220);
            }
        };
        utterance();
        r.pass();
        ASSERT_EQ(r.delegate->sizes(c.channel).size(), 1);
        r.engine->markTranscriptionComplete(c.channel);

        c.noSpeech(r);
        r.pass();
        EXPECT_EQ(r.delegate->sizes(c.channel).size(), 1) << "no segment without speech";
        EXPECT_FALSE(r.engine->isLocked(c.channel));
        EXPECT_EQ(r.engine->pendingBytes(c.channel), 0);
        EXPECT_EQ(logCount(c.dropLine), 1) << micLogMessages().join("\n").toStdString();
        bool debug = false;
        for (const LogEntry &e : Logger::shared().getEntries())
            debug |= e.message == c.dropLine && e.level == LogLevel::debug;
        EXPECT_TRUE(debug);

        // The next utterance is cut alone, without the dropped audio.
        utterance();
        r.pass();
        ASSERT_EQ(r.delegate->sizes(c.channel).size(), 2);
        EXPECT_EQ(r.delegate->sizes(c.channel)[1], r.delegate->sizes(c.channel)[0]);
    }

    // One speech buffer among silence keeps the whole buffer: it is sent as one segment.
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    r.sys(quiet, 60000);
    r.sys(loud, 1024);
    r.sys(quiet, 67000);
    r.pass();
    EXPECT_EQ(r.delegate->sizes(RLAudioChannel::system), QList<qsizetype>{2 * (60000 + 1024 + 67000)});
    EXPECT_EQ(logCount("Dropping"), 0);
}

TEST(RellumoAudioEngineSegmentation, SpeechTests)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    // A microphone RMS of exactly 0.002 is quiet; just above it is speech.
    r.mic(0.002f, 1);
    EXPECT_FALSE(r.engine->isSpeechActive(RLAudioChannel::microphone));
    r.mic(0.0021f, 1);
    EXPECT_TRUE(r.engine->isSpeechActive(RLAudioChannel::microphone));
    EXPECT_EQ(logCount("🎤 Speech detected (RMS=0.0021)"), 1);

    struct Threshold {
        QList<float> history;
        float rms;
        float threshold;
        bool speech;
    } thresholds[] = {
        {{0.036f, 0.004f}, 0.004f, 0.008f, false},
        {{0.001f}, 0.004f, 0.005f, false},
        {{0.001f}, 0.006f, 0.005f, true},
        {{0.0f, 0.0f}, 0.0035f, 0.005f, false},
        {{0.1f}, 0.1f, 0.04f, true},
    };
    for (const Threshold &t : thresholds) {
        const float threshold = RellumoAudioEngine::systemSpeechThreshold(t.history);
        EXPECT_NEAR(threshold, t.threshold, 1e-6);
        EXPECT_EQ(RellumoAudioEngine::isSystemSpeech(t.rms, threshold), t.speech) << t.rms;
    }

    // Through the engine: a first buffer of 0.004 is not speech (threshold 0.005), 0.006 is.
    r.sys(0.004f, 1024);
    EXPECT_FALSE(r.engine->isSpeechActive(RLAudioChannel::system));
    r.sys(0.006f, 1024);
    EXPECT_TRUE(r.engine->isSpeechActive(RLAudioChannel::system));

    // The history keeps the newest 50 values.
    for (int i = 0; i < 48; ++i)
        r.sys(0.5f + float(i) / 1000.0f, 16);
    ASSERT_EQ(r.engine->systemEnergyHistory().size(), 50);
    EXPECT_NEAR(r.engine->systemEnergyHistory().first(), 0.004f, 1e-6);
    r.sys(0.9f, 16);
    ASSERT_EQ(r.engine->systemEnergyHistory().size(), 50);
    EXPECT_NEAR(r.engine->systemEnergyHistory().first(), 0.006f, 1e-6);
    EXPECT_NEAR(r.engine->systemEnergyHistory().last(), 0.9f, 1e-6);
}

TEST(RellumoAudioEngineSegmentation, LocksWatchdogsCapAndMissingDelegate)
{
    {
        SCOPED_TRACE("microphone watchdog at 15.15 s, cut in the same pass");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.mic(loud, 128000);
        r.advance(0.15);
        r.pass(); // locked at 0.15
        r.mic(loud, 128000);
        r.advance(14.95); // last tick at 15.0: 14.85 s after the lock
        EXPECT_TRUE(r.engine->isLocked(RLAudioChannel::microphone));
        EXPECT_EQ(logCount("⚠️ Mic transcription timed out — force-unlocking"), 0);
        r.advance(0.3); // tick at 15.3: 15.15 s after the lock
        EXPECT_EQ(logCount("⚠️ Mic transcription timed out — force-unlocking"), 1);
        EXPECT_EQ(r.delegate->sizes(RLAudioChannel::microphone), (QList<qsizetype>{256000, 256000}));
        const QStringList lines = micLogMessages();
        EXPECT_LT(lines.indexOf("⚠️ Mic transcription timed out — force-unlocking"),
                  lines.lastIndexOf("📤 Sending mic segment: 256000 bytes (8.0s)"));
    }
    {
        SCOPED_TRACE("system watchdog after 35 s; completion for system leaves the microphone alone");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.sys(loud, 128000);
        r.mic(loud, 128000);
        r.pass();
        EXPECT_TRUE(r.engine->isLocked(RLAudioChannel::system));
        r.advance(34.9);
        EXPECT_TRUE(r.engine->isLocked(RLAudioChannel::system));
        r.engine->markTranscriptionComplete(RLAudioChannel::microphone);
        EXPECT_EQ(logCount("✅ Mic transcription complete — ready for next segment"), 1);
        r.advance(0.3);
        EXPECT_FALSE(r.engine->isLocked(RLAudioChannel::system));
        EXPECT_EQ(logCount("⚠️ System transcription timed out — force-unlocking"), 1);
        r.engine->markTranscriptionComplete(RLAudioChannel::system);
        EXPECT_EQ(logCount("✅ Mic transcription complete"), 1);
    }
    {
        SCOPED_TRACE("a locked side keeps its newest 30 s");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.sys(loud, 128000);
        r.pass();
        for (int i = 0; i < 10; ++i)
            r.sys(0.1f, 60000);
        r.sys(0.2f, 1000);
        r.settle();
        EXPECT_EQ(r.engine->pendingBytes(RLAudioChannel::system), RellumoAudioEngine::lockedBufferCap);
        EXPECT_EQ(logCount("System buffer capped at 960000 bytes"), 1);
        r.engine->markTranscriptionComplete(RLAudioChannel::system);
        r.pass();
        ASSERT_EQ(r.delegate->segments.size(), 2);
        const QByteArray &seg = r.delegate->segments.last().bytes;
        EXPECT_EQ(qFromLittleEndian<qint16>(seg.constData() + seg.size() - 2), 6553);
        EXPECT_EQ(qFromLittleEndian<qint16>(seg.constData() + seg.size() - 2002), 3276);
    }
    {
        SCOPED_TRACE("no delegate at delivery: the side opens again");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.engine->setDelegate({});
        r.sys(loud, 128000);
        r.mic(loud, 128000);
        r.pass();
        EXPECT_EQ(logCount("📤 Sending mic segment"), 1);
        EXPECT_EQ(r.engine->pendingBytes(RLAudioChannel::system), 0);
        EXPECT_FALSE(r.engine->isLocked(RLAudioChannel::system));
        EXPECT_FALSE(r.engine->isLocked(RLAudioChannel::microphone));
    }
}

TEST(RellumoAudioEngineCapture, StartsMicrophoneThenSystemAudio)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    EXPECT_TRUE(r.engine->isCapturing());
    EXPECT_EQ(r.delegate->starts, (QList<RLAudioChannel>{RLAudioChannel::microphone, RLAudioChannel::system}));
    FakeAudioInput *mic = r.mics.runningEngine();
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->tapBufferFrames(), 4096);
    EXPECT_EQ(mic->calls(), (QStringList{"inputFormat", "installTap", "prepare", "start", "setConfigurationChangeHandler"}));
    EXPECT_EQ(r.system.calls(), QStringList{"start"});
    EXPECT_EQ(logCount("🎤 Starting mic capture: 16000.0Hz, 1ch"), 1);

    // Start while capturing changes nothing.
    ASSERT_EQ(r.start(), std::nullopt);
    EXPECT_EQ(r.mics.enginesCreated(), 1);
    EXPECT_EQ(r.system.streamsCreated(), 1);

    // Stop's last pass still delivers a complete segment.
    r.mic(loud, 128000);
    r.engine->stopCapture();
    r.settle();
    EXPECT_FALSE(r.engine->isCapturing());
    EXPECT_EQ(r.mics.runningEngine(), nullptr);
    EXPECT_FALSE(r.system.isRunning());
    EXPECT_EQ(r.delegate->sizes(RLAudioChannel::microphone), QList<qsizetype>{256000});

    // Stopping again, and a configuration change while idle, do nothing.
    r.engine->stopCapture();
    EXPECT_EQ(r.mics.fireConfigurationChange(), 0);
    r.advance(5);
    EXPECT_EQ(r.mics.enginesCreated(), 1);
}

TEST(RellumoAudioEngineCapture, StartFailuresReleaseTheMicrophone)
{
    struct Case {
        const char *name;
        AudioInputFormat format;
        QString micError;
        std::optional<SystemAudioError> systemError;
        ServiceError expected;
        bool systemTried;
    } cases[] = {
        {"sample rate 0", {0, 1}, {}, {}, {"Rellumo", 1, "Invalid mic format: 1 ch, 0 Hz, Float32"}, false},
        {"no channels", {48000, 0}, {}, {}, {"Rellumo", 1, "Invalid mic format: 0 ch, 48000 Hz, Float32"}, false},
        {"no converter", {48000, -2}, {}, {}, {"Rellumo", 1, "Could not create output format"}, false},
        {"microphone does not start", {48000, 1}, "Device busy", {}, {"AudioInput", 0, "Device busy"}, false},
        {"no sound server", {48000, 1}, {}, SystemAudioError{"PulseAudio", 6, "Connection refused"},
         {"PulseAudio", 6, "Connection refused"}, true},
        {"no default output", {48000, 1}, {}, SystemAudioError{"Rellumo", 2, "No default sound output found"},
         {"Rellumo", 2, "No default sound output found"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.format);
        r.mics.setStartError(c.micError);
        r.system.setStartError(c.systemError);
        const std::optional<ServiceError> error = r.start();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.expected);
        EXPECT_FALSE(r.engine->isCapturing());
        EXPECT_EQ(r.mics.runningEngine(), nullptr);
        EXPECT_EQ(r.system.calls().contains("start"), c.systemTried);
        r.advance(10); // no timers left behind: no health reconnection, no passes
        EXPECT_LE(r.mics.enginesCreated(), 1);
        EXPECT_EQ(logCount("No mic buffers"), 0);
    }
}

// No sound server: the microphone's start fails with the server's reason, not an empty format.
TEST(RellumoAudioEngineCapture, NoSoundServerFailsTheStartWithItsReason)
{
    Rig r;
    r.mics.failFormatReads(1);
    r.mics.setFormatError("The sound server is not available (Connection refused).");
    const std::optional<ServiceError> error = r.start();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, (ServiceError{"AudioInput", 0, "The sound server is not available (Connection refused)."}));
    EXPECT_FALSE(r.engine->isCapturing());
    EXPECT_FALSE(r.system.calls().contains("start"));
    // Back: the next start runs.
    ASSERT_EQ(r.start(), std::nullopt);
    EXPECT_TRUE(r.engine->isCapturing());
}

// A configuration change the new default answers at once is no outage worth a word.
TEST(RellumoAudioEngineCapture, ReconnectsOnConfigurationChange)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    EXPECT_EQ(r.mics.fireConfigurationChange(), 1);
    EXPECT_EQ(logCount("⚠️ Audio config changed (another app may have taken the mic)"), 1);
    EXPECT_EQ(logCount("🔄 Reconnecting microphone after config change..."), 1);
    // A second change while the first is handled adds no reconnection of its own.
    EXPECT_EQ(r.mics.fireConfigurationChange(), 1);
    EXPECT_EQ(logCount("🔄 Reconnecting microphone after config change..."), 1);
    r.advance(0.4);
    EXPECT_EQ(r.mics.enginesCreated(), 1);
    r.advance(0.2);
    ASSERT_TRUE(waitUntil([] { return logCount("✅ Microphone reconnected (attempt 1)") == 1; }));
    r.settle();
    EXPECT_EQ(r.mics.enginesCreated(), 2);
    EXPECT_EQ(r.delegate->starts.count(RLAudioChannel::microphone), 2);
    ASSERT_NE(r.mics.runningEngine(), nullptr);
    r.advance(5);
    EXPECT_TRUE(r.delegate->micLost.isEmpty());
}

// Either side lost for longer than its attempts: the delegate hears of it 2 s after the loss (not
// when the attempts run out), the attempts go on 2 s apart up to the 20th of the outage and every
// 10 s after it, and the side comes back by itself when it can. The next outage counts afresh.
// Each attempt's answer comes from the start queue and is awaited before the clock moves on.
TEST(RellumoAudioEngineCapture, ALostSideIsReportedWithinSecondsAndComesBackByItselfAfterTheLimit)
{
    struct Side {
        const char *name;
        RLAudioChannel channel;
        QString failure;   // the failed attempt's log line
        QString tooMany;   // the limit's log line
        QString back;      // the success's log line, without the attempt
        QString reason;    // what the delegate is told
    };
    const Side sides[] = {
        {"microphone", RLAudioChannel::microphone, "❌ Mic reconnection failed: Device busy",
         "❌ Too many mic reconnections (20). Trying every 10 s from now on.", "✅ Microphone reconnected (attempt ", "Device busy"},
        {"system", RLAudioChannel::system, "❌ System audio reconnection failed: The sound server is not available (Connection refused).",
         "❌ Too many system audio reconnections (20). Trying every 10 s from now on.", "✅ System audio reconnected (attempt ",
         "The sound server is not available (Connection refused)."},
    };
    for (const Side &side : sides) {
        SCOPED_TRACE(side.name);
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        const bool mic = side.channel == RLAudioChannel::microphone;
        const QStringList &lost = mic ? r.delegate->micLost : r.delegate->lost;
        const auto failures = [&] { return logCount(side.failure); };
        const auto attempts = [&] { return mic ? r.mics.enginesCreated() - 1 : r.system.streamsCreated() - 1; };
        const auto loseAndKeepDown = [&] {
            if (mic) {
                r.mics.setStartError("Device busy");
                ASSERT_EQ(r.mics.fireConfigurationChange(), 1);
            } else {
                ASSERT_TRUE(r.system.serverGone("Connection terminated"));
            }
            r.settle();
        };
        const auto comeBack = [&] { mic ? r.mics.setStartError({}) : r.system.serverBack(); };
        // Virtual time passes while the side that is not lost delivers, so its own health check
        // stays out of the way.
        const auto pass = [&](double seconds) {
            while (seconds > 1e-9) {
                const double step = std::min(seconds, 2.0);
                mic ? r.sys(quiet, 10) : r.mic(quiet, 10);
                r.advance(step);
                seconds -= step;
            }
        };

        loseAndKeepDown();
        pass(0.5); // the first attempt
        ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
        r.settle();
        EXPECT_TRUE(lost.isEmpty());
        pass(1.4);
        EXPECT_TRUE(lost.isEmpty()) << "told before 2 s";
        pass(0.1);
        EXPECT_EQ(lost, QStringList{side.reason}) << "not told within 2 s";

        // Attempts 2 to 20, 2 s apart (the health tick adds none of its own).
        pass(0.5);
        for (int attempt = 2; attempt <= 20; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(waitUntil([&] { return failures() == attempt; }));
            r.settle();
            if (attempt < 20) {
                pass(1.9);
                EXPECT_EQ(failures(), attempt);
                pass(0.1);
            }
        }
        EXPECT_EQ(logCount(side.tooMany), 1);
        EXPECT_EQ(attempts(), 20);
        // Past the limit: every 10 s, the delegate told nothing new.
        for (int attempt = 21; attempt <= 22; ++attempt) {
            SCOPED_TRACE(attempt);
            pass(9.9);
            EXPECT_EQ(failures(), attempt - 1);
            pass(0.1);
            ASSERT_TRUE(waitUntil([&] { return failures() == attempt; }));
            r.settle();
        }
        EXPECT_EQ(lost.size(), 1);
        EXPECT_TRUE(r.engine->isReconnecting(side.channel));

        // Back: the next slow attempt starts the side again without a stop.
        comeBack();
        const int startsBefore = int(r.delegate->starts.count(side.channel));
        pass(10);
        ASSERT_TRUE(waitUntil([&] { return logCount(side.back + "23)") == 1; }));
        r.settle();
        EXPECT_FALSE(r.engine->isReconnecting(side.channel));
        EXPECT_EQ(r.delegate->starts.count(side.channel), startsBefore + 1);
        EXPECT_TRUE(mic ? r.mics.runningEngine() != nullptr : r.system.isRunning());
        EXPECT_EQ(logCount(side.tooMany), 1);

        // The next outage counts its attempts from 1 and is reported again.
        loseAndKeepDown();
        pass(0.5);
        ASSERT_TRUE(waitUntil([&] { return failures() == 23; }));
        r.settle();
        comeBack();
        pass(2.0);
        ASSERT_TRUE(waitUntil([&] { return logCount(side.back + "2)") == 1; }));
        r.settle();
        EXPECT_EQ(lost.size(), 2);

        // A stop ends the outage's timers: a loss just before it is never reported.
        loseAndKeepDown();
        r.engine->stopCapture();
        r.advance(30);
        EXPECT_EQ(lost.size(), 2);
        EXPECT_EQ(failures(), 23);
    }
    EXPECT_EQ(RellumoAudioEngine::microphoneLostNotice("Device busy"), "⚠️ Can't hear your microphone: Device busy");
    EXPECT_EQ(RellumoAudioEngine::cannotHearNotice("Connection refused"), "⚠️ Can't hear the other side: Connection refused");
}

TEST(RellumoAudioEngineCapture, HealthTickReconnectsASilentMicrophone)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    r.advance(2.9);
    r.mic(quiet, 10); // a buffer at 2.9 s
    r.advance(3.2);   // tick at 6.0: 3.1 s without buffers
    EXPECT_EQ(logCount("No mic buffers"), 0);
    r.advance(3.0);   // tick at 9.0: 6.1 s
    EXPECT_EQ(logCount("⚠️ No mic buffers for 6.1s — reconnecting"), 1);
    ASSERT_TRUE(waitUntil([] { return logCount("✅ Microphone reconnected (attempt 1)") == 1; }));
    r.settle();
    EXPECT_EQ(r.mics.enginesCreated(), 2);
    r.advance(3.0); // the restart counts as a buffer: the next tick waits
    EXPECT_EQ(logCount("No mic buffers"), 1);
}

// A microphone reconnection still starting when the capture stops keeps nothing running.
TEST(RellumoAudioEngineCapture, StopDuringAMicrophoneReconnectionKeepsNothing)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    EXPECT_EQ(r.mics.fireConfigurationChange(), 1);
    r.clock.advance(0.5); // the attempt is on its way: its answer waits for the main thread
    r.engine->stopCapture();
    ASSERT_TRUE(waitUntil([&] { return r.mics.enginesCreated() == 2 && r.mics.liveEngines() == 0; }));
    r.settle();
    EXPECT_EQ(logCount("✅ Microphone reconnected"), 0);
    EXPECT_EQ(r.mics.runningEngine(), nullptr);
}

// The stop lets go of the running microphone while a reconnection is starting a new one on the
// start queue (the sound server is slow to let the old device go): the new one is not kept once
// the stop has begun. The start queue is held behind a system start until the stop is under way,
// so the reconnection runs inside the stop every time.
TEST(RellumoAudioEngineCapture, AMicrophoneStartedDuringTheStopIsNotKept)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    ASSERT_TRUE(r.system.serverGone("Connection terminated"));
    r.settle();
    ASSERT_EQ(r.mics.fireConfigurationChange(), 1);
    FakeAudioInput *first = r.mics.runningEngine();
    ASSERT_NE(first, nullptr);
    r.system.holdStarts();
    r.mics.holdStops();
    r.clock.advance(0.5); // both sides' attempts are queued, the microphone's behind the system's
    ASSERT_TRUE(waitUntil([&] { return r.system.startsWaiting() == 1; }));

    // Off the main thread, which is inside the stop: once the stop waits on the old device, the
    // queue goes on and the microphone's attempt starts a new device; then the old one goes.
    // Polls without the event loop, which is the main thread's, inside the stop; bounded by time.
    const auto spinUntil = [](const std::function<bool()> &condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return condition();
    };
    std::future<bool> helper = std::async(std::launch::async, [&] {
        const bool stopping = spinUntil([&] { return r.mics.callsWaiting() == 1; });
        r.system.releaseStarts();
        const bool started = spinUntil([&] { return r.mics.starts() == 2; });
        r.mics.releaseStops();
        return stopping && started;
    });
    r.engine->stopCapture();
    ASSERT_TRUE(helper.get()) << "the stop never reached the old device, or the attempt never started";
    r.settle();
    EXPECT_TRUE(waitUntil([&] { return r.mics.liveEngines() == 0; }))
        << "a microphone started during the stop is still kept: " << r.mics.liveEngines();
    EXPECT_EQ(r.mics.runningEngine(), nullptr);
    r.advance(30); // no health check of a kept device starts another one
    EXPECT_EQ(r.mics.enginesCreated(), 2);
    EXPECT_EQ(logCount("✅ Microphone reconnected"), 0);
    EXPECT_FALSE(r.engine->isCapturing());
}

TEST(RellumoAudioEngineCapture, NarrowsAndConvertsSamples)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        qint16 out;
    } cases[] = {
        {1.5f, 32767}, {1.0f, 32767}, {-1.5f, -32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
        {std::nanf(""), 0}, {inf, 32767}, {-inf, -32767}, {0.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RellumoAudioEngine::narrowSample(c.in), c.out) << c.in;

    // 48 kHz stereo from the microphone becomes 16 kHz mono: a third of the frames, 2 bytes each.
    Rig r({48000, 2});
    ASSERT_EQ(r.start(), std::nullopt);
    const int buffers = 30;
    std::vector<float> stereo(size_t(4096) * 2 * buffers);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = (i % 2 ? 0.25f : 0.25f) * float(std::sin(double(i / 2) * 2 * M_PI * 440.0 / 48000.0));
    EXPECT_EQ(r.mics.feed(stereo, 2), buffers);
    const qsizetype bytes = r.engine->pendingBytes(RLAudioChannel::microphone);
    EXPECT_LE(bytes, 2 * buffers * 1365);
    EXPECT_GE(bytes, 2 * (buffers * 1365 - 64));
    EXPECT_EQ(bytes % 2, 0);

    // NaN microphone samples become silence, not garbage.
    Rig n;
    ASSERT_EQ(n.start(), std::nullopt);
    n.mic(std::nanf(""), 100);
    n.settle();
    ASSERT_EQ(n.engine->pendingBytes(RLAudioChannel::microphone), 200);
}

// A new default output: the audio gathered before it is cut there and goes out first, alone; a
// segment already out keeps the side locked until its result.
TEST(RellumoAudioEngineCapture, FollowsAChangeOfDefaultOutput)
{
    constexpr float oldLevel = 0.1f;  // 3276 as a sample
    constexpr float newLevel = 0.2f;  // 6553
    auto allSamples = [](const QByteArray &pcm, qint16 value) {
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            if (qFromLittleEndian<qint16>(pcm.constData() + i) != value)
                return false;
        return true;
    };
    {
        SCOPED_TRACE("unlocked side: the old output's speech goes out at once, below the minimum");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.sys(oldLevel, 3000);
        ASSERT_TRUE(r.engine->isSpeechActive(RLAudioChannel::system));
        ASSERT_TRUE(r.system.changeDefault("headset.monitor"));
        EXPECT_EQ(logCount("🔀 Default output changed — now capturing headset.monitor"), 1);
        EXPECT_FALSE(r.engine->isSpeechActive(RLAudioChannel::system)) << "judged afresh";
        EXPECT_TRUE(r.engine->systemEnergyHistory().isEmpty());
        r.sys(newLevel, 2000);
        r.pass();
        ASSERT_EQ(r.delegate->sizes(RLAudioChannel::system), QList<qsizetype>{6000});
        EXPECT_TRUE(allSamples(r.delegate->segments.last().bytes, 3276));
        EXPECT_EQ(r.engine->pendingBytes(RLAudioChannel::system), 4000);
    }
    {
        SCOPED_TRACE("locked side: stays locked; old and new audio go out apart");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.sys(oldLevel, 128000);
        r.pass();
        ASSERT_TRUE(r.engine->isLocked(RLAudioChannel::system));
        r.sys(oldLevel, 3000);
        ASSERT_TRUE(r.system.changeDefault("headset.monitor"));
        r.sys(newLevel, 5000);
        for (int i = 0; i < 19; ++i)
            r.sys(quiet, 200);
        r.advance(1.0);
        EXPECT_TRUE(r.engine->isLocked(RLAudioChannel::system));
        EXPECT_EQ(r.delegate->segments.size(), 1);
        r.engine->markTranscriptionComplete(RLAudioChannel::system);
        r.pass();
        ASSERT_EQ(r.delegate->sizes(RLAudioChannel::system), (QList<qsizetype>{256000, 6000}));
        EXPECT_TRUE(allSamples(r.delegate->segments.last().bytes, 3276));
        r.engine->markTranscriptionComplete(RLAudioChannel::system);
        r.pass();
        ASSERT_EQ(r.delegate->sizes(RLAudioChannel::system), (QList<qsizetype>{256000, 6000, 10000 + 19 * 400}));
        EXPECT_EQ(qFromLittleEndian<qint16>(r.delegate->segments.last().bytes.constData()), 6553);
    }
    {
        SCOPED_TRACE("silence cut at the change is dropped");
        Rig r;
        ASSERT_EQ(r.start(), std::nullopt);
        r.sys(quiet, 3000);
        ASSERT_TRUE(r.system.changeDefault("headset.monitor"));
        r.pass();
        EXPECT_TRUE(r.delegate->segments.isEmpty());
        EXPECT_FALSE(r.engine->isLocked(RLAudioChannel::system));
        EXPECT_EQ(logCount("🔇 Dropping system audio without speech: 6000 bytes (0.2s)"), 1);
    }
}

// The sound server goes away and comes back before the first attempt: the system side reconnects
// 0.5 s later without a word to the delegate.
TEST(RellumoAudioEngineCapture, ReconnectsTheSystemSideWhenTheServerComesBack)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    ASSERT_TRUE(r.system.serverGone("Connection terminated"));
    r.settle();
    EXPECT_EQ(logCount("⚠️ System audio lost (Connection terminated) — reconnecting"), 1);
    r.advance(0.4);
    EXPECT_EQ(r.system.streamsCreated(), 1);
    r.system.serverBack();
    r.advance(0.2);
    ASSERT_TRUE(waitUntil([] { return logCount("✅ System audio reconnected (attempt 1)") == 1; }));
    r.settle();
    EXPECT_EQ(r.system.streamsCreated(), 2);
    EXPECT_TRUE(r.system.isRunning());
    EXPECT_EQ(r.delegate->starts.count(RLAudioChannel::system), 2);
    r.sys(loud, 10); // the new stream delivers
    r.mic(quiet, 10);
    r.advance(3);
    EXPECT_TRUE(r.delegate->lost.isEmpty());
}

TEST(RellumoAudioEngineCapture, HealthTickReconnectsASilentSystemSide)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    r.advance(2.9);
    r.sys(quiet, 10); // a buffer at 2.9 s
    r.mic(quiet, 10);
    r.advance(3.2); // tick at 6.0: 3.1 s without buffers
    EXPECT_EQ(logCount("No system audio buffers"), 0);
    r.advance(3.0); // tick at 9.0: 6.1 s
    EXPECT_EQ(logCount("⚠️ No system audio buffers for 6.1s — reconnecting"), 1);
    ASSERT_TRUE(waitUntil([] { return logCount("✅ System audio reconnected (attempt 1)") == 1; }));
    r.settle();
    EXPECT_EQ(r.system.streamsCreated(), 2);
    EXPECT_EQ(r.system.calls(), (QStringList{"start", "stop", "start"}));
    r.sys(quiet, 10);
    r.mic(quiet, 10);
    r.advance(3.0); // the restart counts as a buffer: the next tick waits
    EXPECT_EQ(logCount("No system audio buffers"), 1);
}

// A reconnection still connecting when the capture stops keeps nothing running.
TEST(RellumoAudioEngineCapture, StopDuringASystemReconnectionKeepsNothing)
{
    Rig r;
    ASSERT_EQ(r.start(), std::nullopt);
    ASSERT_TRUE(r.system.serverGone("Connection terminated"));
    r.settle();
    r.system.serverBack();
    r.clock.advance(0.5); // the attempt is on its way: its answer waits for the main thread
    r.engine->stopCapture();
    // The late stream is started and stopped again at once.
    ASSERT_TRUE(waitUntil([&] { return r.system.calls() == QStringList{"start", "start", "stop"}; }));
    r.settle();
    EXPECT_EQ(logCount("✅ System audio reconnected"), 0);
    EXPECT_FALSE(r.system.isRunning());
    EXPECT_EQ(r.delegate->starts.count(RLAudioChannel::system), 1);
}
