// How fast a streamed answer reaches another application's field when the agent sends it all at
// once: 5,000 one-character chunks, and a 300-character answer in 30 chunks. The running program on
// a private desktop session (run through scripts/x11-session), peers that answer at once. Measured
// from the moment the agent's stream starts (the first chunk is written) to the last character in
// the field; during the flood a second press must reach the speech service at once.
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Made in main, with the application, and gone before it.
EndToEndRig *g_rig = nullptr;

void runFlood(benchmark::State &state, int chunkCount, int chunkLength)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    // One profile for both benchmarks: the key store's client in this process keeps its session
    // with the first keyring it met, so a second profile could not store its key.
    EndToEndRig &rig = *g_rig;
    static bool prepared = false;
    QString why;
    if (!prepared && !rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    prepared = true;
    rig.speech.replyWith(QJsonObject{{"transcript", "Write a lot"}});
    QList<QJsonObject> events{{{"mode", "dictation"}}};
    QString expected;
    for (int i = 0; i < chunkCount; ++i) {
        QString chunk;
        for (int j = 0; j < chunkLength; ++j)
            chunk += QChar(u'a' + (i * chunkLength + j) % 26);
        expected += chunk;
        events << QJsonObject{{"chunk", chunk}};
    }
    // The whole stream in one write; its start is stamped when the request arrives.
    const QByteArray body = FakeAgent::eventStream(events);
    std::atomic<qint64> streamStartNs{0};
    rig.agent.peer().route("POST", QStringLiteral("/process/stream"), [&](const CapturedRequest &) {
        streamStartNs = EndToEndRig::monotonicNs();
        FakeReply reply = FakeReply::events({body});
        reply.chunkInterval = 0;
        return reply;
    });
    const QString speech = rig.makeSpeech(QStringLiteral("Write a lot"));
    // Each case starts the program and the field afresh, so both end with it, however it ends.
    struct Ending {
        EndToEndRig &rig;
        ~Ending()
        {
            rig.quitApp();
            rig.stopField();
        }
    } ending{rig};
    if (speech.isEmpty() || !rig.bringUp(&why)) {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
        const QString reason = speech.isEmpty() ? QStringLiteral("espeak-ng gave no speech") : why;
        state.SkipWithError(("the program or the target field did not come up: " + reason).toStdString().c_str());
        return;
    }

    std::vector<double> totals, pressLatencies;
    // One run of the answer; with `press`, a second press while it is typing, timed from its
    // release to its speech request.
    auto runOnce = [&](bool press) -> bool {
        rig.clearField();
        const int speechBefore = rig.speech.peer().requestCount();
        streamStartNs = 0;
        if (!rig.speakWithTriggerHeld(speech)) {
            state.SkipWithError("recording did not start");
            return false;
        }
        if (!waitUntil([&] { return streamStartNs.load() != 0; }, 20000)) {
            state.SkipWithError("the stream was not asked for");
            return false;
        }
        const qint64 startNs = streamStartNs;
        if (press) {
            waitUntil([&] { return !rig.fieldChanges().isEmpty(); }, 10000);
            const std::optional<qint64> released = rig.speakWithTriggerHeld(speech);
            if (released && waitUntil([&] { return rig.speech.peer().requestCount() >= speechBefore + 2; }, 10000))
                pressLatencies.push_back(double(EndToEndRig::monotonicNs() - *released) / 1e6);
            else
                std::fprintf(stderr, "press during the flood: %s\n%s\n",
                    released ? "no speech request within 10 s of the release" : "the press was not recorded",
                    rig.diagnostics().right(4000).toUtf8().constData());
            // Both answers typed before the next run.
            waitUntil([&] {
                const auto changes = rig.fieldChanges();
                return !changes.isEmpty() && changes.last().text.size() >= 2 * expected.size();
            }, 240000);
            return true;
        }
        if (!rig.waitForFieldText(expected, 240000)) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("the answer did not arrive");
            return false;
        }
        qint64 lastNs = 0;
        for (const EndToEndRig::Change &c : rig.fieldChanges())
            if (c.text == expected) {
                lastNs = c.atNs;
                break;
            }
        const double ms = double(lastNs - startNs) / 1e6;
        totals.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        waitUntil([&] { return !rig.isOverlayVisible(); }, 10000);
        waitUntil([] { return false; }, 1500); // the request's clean-up
        return true;
    };
    for (auto _ : state)
        if (!runOnce(false))
            break;
    if (chunkCount > 100 && !totals.empty())
        runOnce(true);
    if (!totals.empty()) {
        std::sort(totals.begin(), totals.end());
        const double median = totals[totals.size() / 2];
        state.counters["first_chunk_to_last_character_ms"] = median;
        state.counters["characters_per_second"] = expected.size() / (median / 1e3);
        std::printf("%d chunks of %d: first chunk → last character median %.0f ms (%.0f characters/s) over %zu runs\n",
            chunkCount, chunkLength, median, expected.size() / (median / 1e3), totals.size());
    }
    if (!pressLatencies.empty()) {
        std::sort(pressLatencies.begin(), pressLatencies.end());
        state.counters["press_during_flood_to_speech_ms"] = pressLatencies[pressLatencies.size() / 2];
        std::printf("press during the flood: release → speech request median %.0f ms\n",
            pressLatencies[pressLatencies.size() / 2]);
    }
    if (chunkCount <= 100)
        return;
    // The session ends while the flood is being typed: the program must be gone within 3 s, with
    // the container stopped.
    rig.clearField();
    rig.trigger(true);
    if (waitUntil([&] { return rig.isOverlayVisible(); }, 10000) && rig.playIntoMicrophone(speech)) {
        rig.trigger(false);
        if (waitUntil([&] { return !rig.fieldChanges().isEmpty(); }, 20000)) {
            const int stopsBefore = int(rig.dockerCalls().filter(QStringLiteral("stop")).size());
            const qint64 termNs = EndToEndRig::monotonicNs();
            const int code = rig.quitApp();
            const double ms = double(EndToEndRig::monotonicNs() - termNs) / 1e6;
            const bool stopped = rig.dockerCalls().filter(QStringLiteral("stop")).size() > stopsBefore;
            state.counters["sigterm_during_flood_to_exit_ms"] = ms;
            std::printf("SIGTERM during the flood: exit code %d after %.0f ms, container stop %s\n", code, ms,
                stopped ? "issued" : "NOT issued");
            if (code != 0)
                std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            return;
        }
    } else {
        rig.trigger(false);
    }
    std::fputs("SIGTERM during the flood: the flood did not start\n", stderr);
}

void BM_FloodOfOneCharacterChunks(benchmark::State &state)
{
    runFlood(state, 5000, 1);
}
BENCHMARK(BM_FloodOfOneCharacterChunks)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AnswerOf300CharactersIn30Chunks(benchmark::State &state)
{
    runFlood(state, 30, 10);
}
BENCHMARK(BM_AnswerOf300CharactersIn30Chunks)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    auto rig = std::make_unique<EndToEndRig>(EndToEndRig::Paths{dir + "/../src/app/quovell",
        dir + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker")});
    g_rig = rig.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_rig = nullptr;
    return 0;
}
