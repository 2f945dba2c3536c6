/*
 * Runs an audio engine against a real sound server and checks which channel hears what. Sound is
 * played with paplay into null sinks: audio on the default sink has to come back as system
 * segments, audio on the sink behind the virtual microphone as microphone segments. A delegate
 * keeps the peak of each segment, and the tests judge sound by those peaks and reconnections by
 * counting log entries. The outage tests use a private server they can kill and start, while the
 * others add sinks to the session's server. In each test the server side has to be ready before
 * capture starts.
 */
#include "core/Logger.h"
#include "incall/RellumoAudioEngine.h"
#include "support/PcmSamples.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Returns the tool's trimmed standard output. Neither the exit code nor a timeout is reported, so
// callers judge success by the text or by a file the tool should have written. A program that
// can't be started leaves the process not running and gives an empty string.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

using pcmsamples::peak;

// 20 ms frames (16 kHz) whose RMS is above 0.02 of full scale: the voiced part of a segment.
int voicedFrames(const QByteArray &pcm, int rate = 16000)
{
    // Size in bytes, two per sample: at 16000 Hz 640 bytes hold 320 samples, at 22050 Hz 882 bytes
    // hold 441, both 20 ms. Counts taken at different rates can therefore be compared. A tail
    // shorter than a frame is not counted, and empty input gives 0.
    const qsizetype frame = 2 * rate / 50;
    int voiced = 0;
    for (qsizetype at = 0; at + frame <= pcm.size(); at += frame) {
        double sum = 0;
        for (qsizetype i = at; i < at + frame; i += 2) {
            const double v = qFromLittleEndian<qint16>(pcm.constData() + i) / 32768.0;
            sum += v * v;
        }
        // The comparison yields 0 or 1. `frame / 2` is the number of samples, as `frame` is in
        // bytes.
        voiced += std::sqrt(sum / double(frame / 2)) > 0.02;
    }
    return voiced;
}

// Takes every segment and hands its side back at once, as a transcriber that answers quickly.
class CompletingDelegate : public RLAudioEngineDelegate {
public:
    // Peaks are kept per channel, so a test can show that sound on one side did not reach the
    // other. Whole segments are kept for the system side alone, where the pause test counts voiced
    // frames.
    void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment, RLAudioChannel channel) override
    {
        (channel == RLAudioChannel::microphone ? micPeaks : systemPeaks) << peak(segment);
        if (channel == RLAudioChannel::system)
            systemSegments << segment;
        engine->markTranscriptionComplete(channel);
    }
    void audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel channel) override { starts << channel; }
    void audioEngineDidLoseSystemAudio(RellumoAudioEngine *, const QString &reason) override { lost << reason; }
    void audioEngineDidLoseMicrophone(RellumoAudioEngine *, const QString &reason) override { micLost << reason; }

    // 8000 is about a quarter of the 16-bit full scale of 32768, so near silence stays below it.
    // An empty list gives false, so "nothing loud" also holds when no segment has come.
    static bool anyLoud(const QList<int> &peaks)
    {
        return std::any_of(peaks.begin(), peaks.end(), [](int p) { return p > 8000; });
    }

    QList<int> micPeaks;
    QList<int> systemPeaks;
    QList<QByteArray> systemSegments;
    QList<RLAudioChannel> starts;
    QStringList lost;
    QStringList micLost;
};

// Entries of both sides are counted, as the tests look up system audio messages under the source
// "Mic" too. The match is a case-sensitive substring, so the start of a message is enough. Counts
// run since the last `clear()`, which is why tests expecting exact numbers clear the log before
// they start a capture.
int logCount(const QString &text)
{
    int n = 0;
    for (const LogEntry &e : Logger::shared().getEntries())
        n += e.source == QLatin1String("Mic") && e.message.contains(text);
    return n;
}

// Null sinks added to the session's sound server for one test, taken away again afterwards.
class SessionSinks {
public:
    // pactl prints the index of a module it has loaded. That index is kept, since unloading needs
    // it.
    explicit SessionSinks(const QStringList &names)
    {
        for (const QString &name : names)
            m_modules << runTool("pactl", {"load-module", "module-null-sink", "sink_name=" + name, "norewinds=1"});
    }
    // The default is moved back to the "null" sink first, so that it no longer points at a sink
    // about to be unloaded. This also runs when a failed ASSERT leaves the test early.
    ~SessionSinks()
    {
        runTool("pactl", {"set-default-sink", "null"});
        for (const QString &module : m_modules)
            runTool("pactl", {"unload-module", module});
    }
    // A load that printed no index left an empty string in the list, so one failed sink is enough
    // to make this false.
    bool loaded() const { return !m_modules.contains(QString()); }
    // Does not use runTool because the exit code is what matters here: pactl prints nothing when
    // it sets a default, so empty output would not tell success from failure.
    static bool setDefault(const QString &sink)
    {
        QProcess p;
        p.start("pactl", {"set-default-sink", sink});
        waitUntil([&] { return p.state() == QProcess::NotRunning; });
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Returns at once while paplay goes on in the background. There is one player process, and a
    // QProcess that is still running can't be started again, so call playerDone() before the next
    // play().
    void play(const QString &sink, const QString &wav) { m_player.start("paplay", {"--device=" + sink, wav}); }
    bool playerDone() { return waitUntil([&] { return m_player.state() == QProcess::NotRunning; }, 60000); }

private:
    QStringList m_modules;
    QProcess m_player;
};

// espeak-ng's voice for `text`, as a 22050 Hz mono 16-bit WAV file.
QString speak(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    // The path is returned whether or not espeak-ng wrote the file; QFile::exists tells the
    // caller.
    const QString path = dir.filePath(name + ".wav");
    runTool("espeak-ng", {"-w", path, text});
    return path;
}

// One capture with its delegate, stopped on leaving the scope. Declare it after the server object:
// locals are destroyed in reverse order, so the capture then ends before its sinks or server go
// away.
struct Capture {
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::shared_ptr<CompletingDelegate> delegate = std::make_shared<CompletingDelegate>();

    std::optional<ServiceError> start()
    {
        engine->setDelegate(delegate);
        // The outer optional says whether the callback has come, the inner one carries its error.
        // A successful start makes the outer one hold an empty inner one, which a single optional
        // could not tell from "no answer yet".
        std::optional<std::optional<ServiceError>> started;
        engine->startCapture([&](std::optional<ServiceError> e) { started = e; });
        if (!waitUntil([&] { return started.has_value(); }))
            return ServiceError{"test", 0, "start did not finish"};
        if (*started)
            return *started;
        // The callback's success is not yet both sides running: each channel reports its own start
        // to the delegate. Running out of time here is not turned into an error, so nullopt means
        // only that the engine accepted the start.
        waitUntil([&] { return delegate->starts.size() == 2; });
        return std::nullopt;
    }
    ~Capture()
    {
        // Capture stops first, then the buffer queue is waited for, then the main queue is
        // drained. In this order, work still queued runs while the engine and delegate exist, as
        // members are destroyed only after this body.
        engine->stopCapture();
        engine->waitForBufferQueue();
        drainMainQueue();
    }
};

} // namespace

// The session's "null" sink feeds the virtual microphone; a second null sink, made the default,
// stands for the call's sound output.
TEST(RellumoAudioEngineX11, TonesOnEachSideArriveAsThatSidesSegments)
{
    const QString module = runTool("pactl", {"load-module", "module-null-sink", "sink_name=callsink", "norewinds=1"});
    ASSERT_FALSE(module.isEmpty());
    runTool("pactl", {"set-default-sink", "callsink"});
    ASSERT_TRUE(RellumoAudioEngine::isSystemAudioAvailable());

    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    // Two seconds of a 1000 Hz sine at half volume. Its peak is near 16384, twice the 8000 that
    // counts as loud.
    runTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2", "sine", "1000", "vol", "0.5"});
    ASSERT_TRUE(QFile::exists(tone));

    auto engine = std::make_shared<RellumoAudioEngine>();
    auto delegate = std::make_shared<CompletingDelegate>();
    engine->setDelegate(delegate);
    std::optional<std::optional<ServiceError>> started;
    engine->startCapture([&](std::optional<ServiceError> e) { started = e; });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    // The streamed message is evaluated only when the assertion fails, which is when there is an
    // error to read.
    ASSERT_EQ(*started, std::nullopt) << started->value().description.toStdString();
    ASSERT_TRUE(waitUntil([&] { return delegate->starts.size() == 2; }));

    // Silence: segments of silence may come, but nothing in them is speech.
    waitUntil([] { return false; }, 2500);
    EXPECT_FALSE(CompletingDelegate::anyLoud(delegate->systemPeaks));
    EXPECT_FALSE(CompletingDelegate::anyLoud(delegate->micPeaks));

    QProcess player;
    player.start("paplay", {"--device=callsink", tone});
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(delegate->systemPeaks); }, 20000));
    waitUntil([&] { return player.state() == QProcess::NotRunning; });
    // This has to come before the second tone, because the peaks add up over the whole test and
    // that tone is meant to make the microphone side loud.
    EXPECT_FALSE(CompletingDelegate::anyLoud(delegate->micPeaks)) << "the call's output is not the microphone";

    player.start("paplay", {"--device=null", tone});
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(delegate->micPeaks); }, 20000));
    waitUntil([&] { return player.state() == QProcess::NotRunning; });

    engine->stopCapture();
    engine->waitForBufferQueue();
    drainMainQueue();
    runTool("pactl", {"unload-module", module});
}

// Another sink made the default mid-capture (a headset plugged in): the recording follows it and
// the new sink's speech arrives as the other side.
TEST(RellumoAudioEngineX11, FollowsTheDefaultOutputToAnotherSink)
{
    SessionSinks server({"speakers", "headset"});
    ASSERT_TRUE(server.loaded());
    ASSERT_TRUE(SessionSinks::setDefault("speakers"));
    QTemporaryDir dir;
    const QString first = speak(dir, "first", "Good morning, this is the first output speaking.");
    const QString second = speak(dir, "second", "And now the headset carries the other side of the call.");
    ASSERT_TRUE(QFile::exists(first) && QFile::exists(second));
    Logger::shared().clear();

    Capture c;
    const std::optional<ServiceError> error = c.start();
    ASSERT_EQ(error, std::nullopt) << error->description.toStdString();
    server.play("speakers", first);
    // Proves that the first sink was being heard, so that what follows is a real change of output
    // and not a first connection.
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->systemPeaks); }, 30000));
    ASSERT_TRUE(server.playerDone());

    QElapsedTimer moved;
    moved.start();
    ASSERT_TRUE(SessionSinks::setDefault("headset"));
    // Waits until the engine reports the new monitor. Speech played earlier could be over before
    // the recording has moved.
    ASSERT_TRUE(waitUntil([] { return logCount("🔀 Default output changed — now capturing headset.monitor") == 1; }, 10000));
    const qint64 latency = moved.elapsed();
    RecordProperty("default_switch_ms", int(latency));
    std::printf("default output followed after %lld ms\n", qint64(latency));

    // The first phrase has already left loud peaks in the list. Only those from this index on can
    // show that the headset is heard.
    const qsizetype before = c.delegate->systemPeaks.size();
    server.play("headset", second);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->systemPeaks.mid(before)); }, 30000));
    ASSERT_TRUE(server.playerDone());
    EXPECT_FALSE(CompletingDelegate::anyLoud(c.delegate->micPeaks)) << "the call's output is not the microphone";
}

// The sound server dies mid-capture and comes back: the system side reconnects and hears again.
// Then it stays down longer than the attempts of an outage: the owner hears within a few seconds
// that neither side can be heard, the attempts go on more slowly, and both sides come back by
// themselves once the server is back, without a stop.
TEST(RellumoAudioEngineX11, ComesBackByItselfAfterAnOutageLongerThanItsAttempts)
{
    PrivateSoundServer server({"voice", "speakers"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QTemporaryDir dir;
    const QString words = speak(dir, "words", "Can you still hear me after the restart?");
    Logger::shared().clear();

    Capture c;
    const std::optional<ServiceError> error = c.start();
    ASSERT_EQ(error, std::nullopt) << error->description.toStdString();
    // First outage, a short one: the server is started again as soon as the loss has been logged.
    server.kill();
    ASSERT_TRUE(waitUntil([] { return logCount("⚠️ System audio lost") == 1; }, 10000));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([] { return logCount("✅ System audio reconnected") == 1; }, 20000));
    // The defaults are set again after each start of the server, before anything is played, so
    // that the call's output and the microphone are the intended devices.
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    // The first system start came from the capture itself, the second from the reconnection, which
    // is reported to the delegate like any other start.
    ASSERT_TRUE(waitUntil([&] { return c.delegate->starts.count(RLAudioChannel::system) == 2; }));
    server.play("speakers", words);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->systemPeaks); }, 30000));
    ASSERT_TRUE(server.playerDone());

    // Down past the 20th attempt of the outage.
    ASSERT_TRUE(waitUntil([] { return logCount("✅ Microphone reconnected") == 1; }, 20000));
    const int micStarts = int(c.delegate->starts.count(RLAudioChannel::microphone));
    // The short outage may have been reported already (a restart slower than 2 s).
    const qsizetype lost = c.delegate->lost.size();
    const qsizetype micLost = c.delegate->micLost.size();
    server.kill();
    QElapsedTimer down;
    down.start();
    // Compares with the counts taken before the kill, so a notice left from the short outage can't
    // satisfy it. Both sides have to report.
    ASSERT_TRUE(waitUntil([&] { return c.delegate->lost.size() > lost && c.delegate->micLost.size() > micLost; }, 20000));
    const qint64 toldAfter = down.elapsed();
    RecordProperty("lost_notice_ms", int(toldAfter));
    std::printf("told after %lld ms: %s / %s\n", toldAfter, qPrintable(c.delegate->lost.last()),
                qPrintable(c.delegate->micLost.last()));
    // Told while the sides are still being tried, long before the attempts run out.
    EXPECT_EQ(logCount("❌ Too many system audio reconnections"), 0);
    EXPECT_EQ(logCount("❌ Too many mic reconnections"), 0);
    EXPECT_FALSE(c.delegate->lost.last().isEmpty());
    EXPECT_FALSE(c.delegate->micLost.last().isEmpty());
    // Both sides word the same reason the same way.
    EXPECT_EQ(c.delegate->lost.last(), c.delegate->micLost.last());
    ASSERT_TRUE(waitUntil([] {
        return logCount("❌ Too many system audio reconnections (20). Trying every 10 s from now on.") == 1
            && logCount("❌ Too many mic reconnections (20). Trying every 10 s from now on.") == 1;
    }, 120000));
    std::printf("the limit reached after %lld ms\n", qint64(down.elapsed()));
    // Reaching the limit only slows the attempts down. The engine still counts as capturing, which
    // is what lets it return without a new start.
    EXPECT_TRUE(c.engine->isCapturing());

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QElapsedTimer back;
    back.start();
    // The system side has one start from the beginning and one for each of the two outages, hence
    // 3. The microphone is counted from `micStarts`: if that was 2, this waits for 3. Attempts are
    // now 10 s apart, so the server's return can go unnoticed for about that long.
    ASSERT_TRUE(waitUntil([&] {
        return c.delegate->starts.count(RLAudioChannel::system) == 3 && c.delegate->starts.count(RLAudioChannel::microphone) == micStarts + 1;
    }, 40000)) << "not back by itself";
    std::printf("back %lld ms after the server\n", qint64(back.elapsed()));
    // Exactly one notice per side for the long outage, however many attempts failed during it.
    EXPECT_EQ(c.delegate->lost.size(), lost + 1);
    EXPECT_EQ(c.delegate->micLost.size(), micLost + 1);

    const qsizetype systemBefore = c.delegate->systemPeaks.size();
    server.play("speakers", words);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->systemPeaks.mid(systemBefore)); }, 30000));
    ASSERT_TRUE(server.playerDone());
    const qsizetype micBefore = c.delegate->micPeaks.size();
    // The sink "voice" is the one heard through the microphone, so this shows that side delivers
    // sound again and not just a start notice.
    server.play("voice", words);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->micPeaks.mid(micBefore)); }, 30000));
    ASSERT_TRUE(server.playerDone());
}

// Phrases with long pauses between them: every segment carries speech (none is sent for a pause),
// and the phrases' voiced audio all arrives.
TEST(RellumoAudioEngineX11, SpeechWithLongPausesSendsOnlyThePhrases)
{
    SessionSinks server({"speakers"});
    ASSERT_TRUE(server.loaded());
    ASSERT_TRUE(SessionSinks::setDefault("speakers"));
    QTemporaryDir dir;
    const QStringList phrases{"The quarterly numbers look better than expected.",
                              "We should send the proposal before Friday.",
                              "Let me check with the team and call you back."};
    QStringList parts;
    const QString gap = dir.filePath("gap.wav");
    // Six seconds of silence in the same rate, channel count and sample size as the spoken files,
    // because sox joins inputs only when their rate and channels agree.
    runTool("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", gap, "trim", "0", "6"});
    int sourceVoiced = 0;
    for (int i = 0; i < phrases.size(); ++i) {
        const QString wav = speak(dir, QString("phrase%1").arg(i), phrases[i]);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Skips the 44-byte WAV header so that just samples are measured. The rate is passed
        // because these files have 22050 Hz, not the default 16000.
        sourceVoiced += voicedFrames(f.readAll().mid(44), 22050);
        // A gap follows the last phrase as well, so each phrase ends in a long pause.
        parts << wav << gap;
    }
    const QString talk = dir.filePath("talk.wav");
    // Given several inputs, sox joins them in order into the last file named: phrase, gap, phrase,
    // gap, phrase, gap.
    runTool("sox", parts + QStringList{talk});
    ASSERT_TRUE(QFile::exists(talk));
    // More than 50 frames is over one second of voiced sound. Without this, failed speech output
    // would make the 9/10 check below pass with nothing heard.
    ASSERT_GT(sourceVoiced, 50);

    Capture c;
    const std::optional<ServiceError> error = c.start();
    ASSERT_EQ(error, std::nullopt) << error->description.toStdString();
    server.play("speakers", talk);
    ASSERT_TRUE(server.playerDone());
    // Counts anew over all system segments at each poll, as more may have arrived since the last
    // one.
    auto voiced = [&] {
        int n = 0;
        for (const QByteArray &s : c.delegate->systemSegments)
            n += voicedFrames(s);
        return n;
    };
    // A tenth may be missing, since frames start at other points in the segments than in the
    // source files and those at the edge of a word can fall below the threshold. With 300 source
    // frames, 270 are enough.
    EXPECT_TRUE(waitUntil([&] { return voiced() >= sourceVoiced * 9 / 10; }, 30000))
        << voiced() << " of " << sourceVoiced << " voiced frames";
    for (const QByteArray &s : c.delegate->systemSegments)
        EXPECT_GT(voicedFrames(s), 0) << "a segment of " << s.size() << " bytes without speech";
    // Three phrases have to give 3 to 6 segments: fewer would mean phrases joined across a pause,
    // more would mean speech cut into too many pieces.
    EXPECT_GE(c.delegate->systemSegments.size(), phrases.size());
    EXPECT_LE(c.delegate->systemSegments.size(), 2 * phrases.size());
    std::printf("%lld system segments for %lld phrases over 24 s\n", qint64(c.delegate->systemSegments.size()), qint64(phrases.size()));
}

// The sound server dies under a running capture and comes back: nothing crashes, the microphone
// retries every 2 s meanwhile and hears again once the server is back, as does the other side.
TEST(RellumoAudioEngineX11, MicrophoneRecoversAfterTheSoundServerRestarts)
{
    PrivateSoundServer server({"voice", "speakers"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    QTemporaryDir dir;
    const QString words = speak(dir, "words", "Hello, can the other side still hear my voice?");
    ASSERT_TRUE(QFile::exists(words));
    Logger::shared().clear();

    Capture c;
    const std::optional<ServiceError> error = c.start();
    ASSERT_EQ(error, std::nullopt) << error->description.toStdString();
    server.play("voice", words);
    // The microphone has to be heard before the kill, otherwise hearing it later would not show a
    // recovery.
    ASSERT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->micPeaks); }, 30000));
    ASSERT_TRUE(server.playerDone());

    server.kill();
    ASSERT_TRUE(waitUntil([] { return logCount("⚠️ Audio config changed") == 1; }, 10000));
    // Attempts while the server is down fail with its reason and are retried.
    ASSERT_TRUE(waitUntil([] { return logCount("❌ Mic reconnection failed: The sound server is not available") >= 2; }, 20000));
    EXPECT_EQ(logCount("✅ Microphone reconnected"), 0);
    EXPECT_TRUE(c.engine->isCapturing());

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    ASSERT_TRUE(waitUntil([] { return logCount("✅ Microphone reconnected") == 1; }, 20000));
    ASSERT_TRUE(waitUntil([] { return logCount("✅ System audio reconnected") == 1; }, 20000));
    // The server came back before the attempts ran out, so this covers the ordinary retries and
    // not the slower ones after the limit.
    EXPECT_EQ(logCount("Too many mic reconnections"), 0);
    const qsizetype before = c.delegate->micPeaks.size();
    server.play("voice", words);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(c.delegate->micPeaks.mid(before)); }, 30000));
    ASSERT_TRUE(server.playerDone());
}

// A start while the server is down fails with the server's reason; once it is back a start works
// without anything else being restarted.
TEST(RellumoAudioEngineX11, StartWhileTheServerIsDownFailsAndTheNextStartWorks)
{
    PrivateSoundServer server({"voice", "speakers"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    {
        // The scope ends this capture before the server is killed, so the next start meets a dead
        // server with no older capture still running.
        Capture first;
        ASSERT_EQ(first.start(), std::nullopt);
    }
    server.kill();
    {
        Capture down;
        const std::optional<ServiceError> error = down.start();
        ASSERT_TRUE(error.has_value());
        // Only the beginning is compared, so further detail after the reason is allowed.
        EXPECT_TRUE(error->description.startsWith("The sound server is not available")) << error->description.toStdString();
        EXPECT_FALSE(down.engine->isCapturing());
    }
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    // A new engine in the same process. Hearing the microphone below shows that the failed start
    // left nothing behind that blocks a later one.
    Capture again;
    const std::optional<ServiceError> error = again.start();
    ASSERT_EQ(error, std::nullopt) << error->description.toStdString();
    QTemporaryDir dir;
    const QString words = speak(dir, "words", "Back again and listening.");
    server.play("voice", words);
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(again.delegate->micPeaks); }, 30000));
    ASSERT_TRUE(server.playerDone());
}
