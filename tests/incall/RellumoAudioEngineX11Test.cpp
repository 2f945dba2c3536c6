#include "incall/RellumoAudioEngine.h"
#include "support/TestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int peak(const QByteArray &pcm)
{
    int best = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        best = std::max(best, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return best;
}

// Takes every segment and hands its side back at once, as a transcriber that answers quickly.
class CompletingDelegate : public RLAudioEngineDelegate {
public:
    void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment, RLAudioChannel channel) override
    {
        (channel == RLAudioChannel::microphone ? micPeaks : systemPeaks) << peak(segment);
        engine->markTranscriptionComplete(channel);
    }
    void audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel channel) override { starts << channel; }

    static bool anyLoud(const QList<int> &peaks)
    {
        return std::any_of(peaks.begin(), peaks.end(), [](int p) { return p > 8000; });
    }

    QList<int> micPeaks;
    QList<int> systemPeaks;
    QList<RLAudioChannel> starts;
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
    runTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2", "sine", "1000", "vol", "0.5"});
    ASSERT_TRUE(QFile::exists(tone));

    auto engine = std::make_shared<RellumoAudioEngine>();
    auto delegate = std::make_shared<CompletingDelegate>();
    engine->setDelegate(delegate);
    std::optional<std::optional<ServiceError>> started;
    engine->startCapture([&](std::optional<ServiceError> e) { started = e; });
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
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
    EXPECT_FALSE(CompletingDelegate::anyLoud(delegate->micPeaks)) << "the call's output is not the microphone";

    player.start("paplay", {"--device=null", tone});
    EXPECT_TRUE(waitUntil([&] { return CompletingDelegate::anyLoud(delegate->micPeaks); }, 20000));
    waitUntil([&] { return player.state() == QProcess::NotRunning; });

    engine->stopCapture();
    engine->waitForBufferQueue();
    drainMainQueue();
    runTool("pactl", {"unload-module", module});
}
