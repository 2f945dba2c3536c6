// Client-side costs of one voice request, against peers that answer at once.
#include "core/UserDefaults.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeSpeechService.h"
#include "voice/AgentStreamEventHandler.h"
#include "support/RecorderWait.h"
#include "recording/AudioRecorder.h"
#include "core/LocalASRService.h"
#include "core/MultipartFormData.h"
#include "voice/TranscriptionService.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Fills the buffer with a half-scale sine that advances 0.05 radian per frame, about 382 Hz at 48
// kHz. Each call starts at phase zero, so runs get identical input.
std::vector<float> tone(size_t frames)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = 0.5f * float(std::sin(double(i) * 0.05));
    return v;
}

// The tap's work for one second of 48 kHz input: level and conversion of each 4096-frame buffer.
void BM_RecorderConversionPerSecondAt48k(benchmark::State &state)
{
    const std::vector<float> second = tone(48000);
    QByteArray out;
    out.reserve(32000);
    for (auto _ : state) {
        out.clear();
        // 48000 is not a multiple of 4096: eleven full buffers cover 45056 frames and a twelfth
        // carries the remaining 2944. The min in the frame count keeps that last buffer from
        // reading past the end of the vector.
        for (size_t first = 0; first < second.size(); first += 4096) {
            AudioInputBuffer b{second.data() + first, 1, int(std::min<size_t>(4096, second.size() - first))};
            benchmark::DoNotOptimize(AudioRecorder::bufferLevel(b, 5.0f));
            AudioRecorder::appendDownsampled(b, 48000, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("per second of audio");
}
BENCHMARK(BM_RecorderConversionPerSecondAt48k)->Unit(benchmark::kMicrosecond);

// End of recording → the speech request leaves: stop, prebuilt body and request, multipart body.
void BM_EndOfRecordingToASRRequestBuilt(benchmark::State &state)
{
    UserDefaults defaults;
    // Takes a pointer to the local defaults, so it has to be reset before this function returns.
    UserDefaults::setStandard(&defaults);
    FakeAudioDevices devices;
    FakeAudioInputs inputs;
    TranscriptionService service;
    // Declared after the fake devices and inputs, so it is destroyed before them.
    AudioRecorder recorder;
    const std::vector<float> speech = tone(48000 * 3);
    for (auto _ : state) {
        // Starting the recorder and feeding the samples stay off the clock; timing resumes just
        // before the stop.
        state.PauseTiming();
        // A true result here means the start failed.
        if (startAndWait(recorder))
            state.SkipWithError("start failed");
        inputs.feed(speech);
        state.ResumeTiming();
        // The wait for the recorder to finish is part of the measured time.
        const auto stopped = stopAndWait(recorder);
        const QJsonObject body = service.buildStaticRequestBody(QStringLiteral("auto"), CapturedContext{});
        const NetworkRequest stream = service.buildStreamRequest(QStringLiteral("token"));
        // The requests are only built, never sent, so no network time enters the figure.
        const NetworkRequest asr = LocalASRService::makePCMRequest(stopped.pcmData, 16000, MultipartFormData::makeBoundary());
        benchmark::DoNotOptimize(body);
        benchmark::DoNotOptimize(stream.url);
        benchmark::DoNotOptimize(asr.body.size());
    }
    UserDefaults::setStandard(nullptr);
    state.SetLabel("3 s recording");
}
BENCHMARK(BM_EndOfRecordingToASRRequestBuilt)->Unit(benchmark::kMicrosecond);

// End of recording → the speech service has the request, over loopback.
void BM_EndOfRecordingToASRRequestReceived(benchmark::State &state)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeSpeechService speech;
    speech.replyWith(FakeReply::json({{"transcript", ""}}));
    TranscriptionService service;
    // As much audio as the recorded case: 3 s × 16000 samples × 2 bytes = 96000. No recorder runs
    // here.
    const QByteArray pcm(96000, '\x02');
    int sent = 0;
    for (auto _ : state) {
        // Both callbacks are empty because the measurement ends when the peer has the request, not
        // when the outcome arrives.
        service.transcribePCMStreaming(pcm, QStringLiteral("auto"), CapturedContext{}, std::nullopt, [](const QString &) {},
                                       [](const TranscriptionService::Outcome &) {});
        ++sent;
        // The count is cumulative: the third pass waits for three requests, since the same peer
        // serves the whole loop.
        if (!speech.peer().waitForRequests(sent, QStringLiteral("/transcribe/pcm"), 5000))
            state.SkipWithError("no request");
    }
    UserDefaults::setStandard(nullptr);
}
BENCHMARK(BM_EndOfRecordingToASRRequestReceived)->Unit(benchmark::kMicrosecond)->Iterations(200);

// An agent chunk as received → the cleaned chunk delivered to the caller.
void BM_AgentChunkToCleanedChunk(benchmark::State &state)
{
    // Serialized once outside the loop. The text mixes a zero-width space, an emoji sequence held
    // together by joiners and a trailing end marker.
    const QByteArray payload = QJsonDocument(QJsonObject{
        {"chunk", QStringLiteral("Sure, here is the summary of today's meeting \u200B with 👨‍👩‍👧 notes<|eot_id|>")}})
                                   .toJson(QJsonDocument::Compact);
    int delivered = 0;
    for (auto _ : state) {
        // A new handler for every pass keeps state from an earlier chunk out of the next one, and
        // puts its construction inside the measured time.
        AgentStreamEventHandler handler(QStringLiteral("auto"), [&](const QString &) { ++delivered; });
        handler.handle(payload);
    }
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_AgentChunkToCleanedChunk)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before the benchmarks run and alive until they finish; no window is needed, so the
    // core application is enough.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
