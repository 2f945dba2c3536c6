// Costs of the in-call engine: the capture path and the segmentation pass per second of two-sided
// audio, the segments (speech-service requests) a minute of silence makes, and the audio held per
// side after an hour of a delegate that never answers.
#include "incall/RellumoAudioEngine.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Upper bound for one second of two-sided audio, in process CPU time.
constexpr double boundPerAudioSecondMs = 10.0;

class Delegate : public RLAudioEngineDelegate {
public:
    explicit Delegate(bool completes)
        : m_completes(completes)
    {
    }
    void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &, RLAudioChannel channel) override
    {
        ++segments;
        if (m_completes)
            engine->markTranscriptionComplete(channel);
    }
    void audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel) override {}
    void audioEngineDidLoseSystemAudio(RellumoAudioEngine *, const QString &) override {}
    int segments = 0;

private:
    bool m_completes;
};

struct Rig {
    FakeScheduler clock;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::shared_ptr<Delegate> delegate;
    std::vector<float> micSecond;    // 48 kHz stereo speech-like tone
    std::vector<float> systemSecond; // 16 kHz mono

    explicit Rig(bool completes)
        : delegate(std::make_shared<Delegate>(completes))
    {
        mics.setFormat({48000, 2});
        engine->setDelegate(delegate);
        bool done = false;
        engine->startCapture([&](std::optional<ServiceError>) { done = true; });
        while (!done)
            QCoreApplication::processEvents();
        micSecond.resize(48000 * 2);
        for (size_t i = 0; i < micSecond.size(); ++i)
            micSecond[i] = 0.3f * float(std::sin(double(i / 2) * 0.06));
        systemSecond.resize(16000);
        for (size_t i = 0; i < systemSecond.size(); ++i)
            systemSecond[i] = 0.3f * float(std::sin(double(i) * 0.17));
    }
    ~Rig() { engine->stopCapture(); }

    // One second of both sides, with the passes the timer would run in that second.
    void second() { second(micSecond, systemSecond); }
    void silentSecond()
    {
        static const std::vector<float> micSilence(48000 * 2, 0.0f);
        static const std::vector<float> systemSilence(16000, 0.0f);
        second(micSilence, systemSilence);
    }
    void second(const std::vector<float> &mic, const std::vector<float> &sys)
    {
        mics.feed(mic, 2);
        for (size_t first = 0; first < sys.size(); first += SystemAudioCapture::bufferFrames)
            system.feedBuffer(std::vector<float>(sys.begin() + qsizetype(first),
                                                 sys.begin() + qsizetype(std::min(sys.size(), first + SystemAudioCapture::bufferFrames))));
        for (int i = 0; i < 3; ++i)
            clock.advance(0.3);
        clock.advance(0.1);
    }
};

void BM_TwoSidedAudioSecond(benchmark::State &state)
{
    Rig rig(true);
    for (auto _ : state) {
        rig.second();
        rig.engine->waitForBufferQueue();
        QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(rig.delegate->segments);
    state.counters["bound_ms"] = boundPerAudioSecondMs;
}
BENCHMARK(BM_TwoSidedAudioSecond)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A minute in which neither side says anything, after one sentence each: the segments handed to the
// delegate are the requests the speech service would get for silence.
void BM_SilentMinuteRequests(benchmark::State &state)
{
    for (auto _ : state) {
        Rig rig(true);
        rig.second(); // speech on both sides, then silence long enough for its segments to go
        for (int s = 0; s < 10; ++s)
            rig.silentSecond();
        rig.engine->waitForBufferQueue();
        QCoreApplication::processEvents();
        const int before = rig.delegate->segments;
        for (int s = 0; s < 60; ++s) {
            rig.silentSecond();
            rig.engine->waitForBufferQueue();
            QCoreApplication::processEvents();
        }
        state.counters["requests_per_silent_minute"] = double(rig.delegate->segments - before);
    }
}
BENCHMARK(BM_SilentMinuteRequests)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An hour of both sides while the delegate never reports a segment done: the most audio a side
// holds at any second of it. The system side's 35 s watchdog opens it after the cap is reached; the
// microphone's 15 s watchdog opens it before.
void BM_StalledDelegateHour(benchmark::State &state)
{
    for (auto _ : state) {
        Rig rig(false);
        qsizetype micMax = 0;
        qsizetype systemMax = 0;
        for (int s = 0; s < 3600; ++s) {
            rig.second();
            micMax = std::max(micMax, rig.engine->pendingBytes(RLAudioChannel::microphone));
            systemMax = std::max(systemMax, rig.engine->pendingBytes(RLAudioChannel::system));
            if (s % 60 == 0)
                QCoreApplication::processEvents();
        }
        state.counters["mic_max_bytes_held"] = double(micMax);
        state.counters["system_max_bytes_held"] = double(systemMax);
        state.counters["cap"] = double(RellumoAudioEngine::lockedBufferCap);
        state.counters["segments"] = double(rig.delegate->segments);
        if (systemMax != RellumoAudioEngine::lockedBufferCap || micMax > RellumoAudioEngine::lockedBufferCap)
            state.SkipWithError("a stalled side held more than its cap");
    }
}
BENCHMARK(BM_StalledDelegateHour)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
