// How long the program's main loop is held up while an answer goes into a busy application: the
// running program on a private desktop session (run through scripts/x11-session), a GTK text view
// whose every key press holds it up 1.2 s (and its accessibility answers with it). The program
// reports each hold-up of its main loop (QUOVELL_MAIN_LOOP_WATCH); the longest one between the
// key release and the answer's outcome is taken per press. Reported, not asserted.
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QRegularExpression>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

void BM_MainLoopHoldUpDuringAPasteIntoABusyApplication(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    EndToEndRig rig({dir + "/../src/app/quovell", dir + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker"),
        dir + "/../tests/voice/quovell_test_gtkfield"});
    QString why;
    if (!rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    rig.speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    const QString answer = QStringLiteral("Meet me at the station at nine.");
    FakeReply stream = FakeReply::events(
        {FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}, QJsonObject{{"chunk", answer}}})});
    stream.chunkInterval = 0;
    rig.agent.streamReply(stream);
    const QString speech = rig.makeSpeech(QStringLiteral("Say hello"));
    rig.setAppEnvironment("QUOVELL_MAIN_LOOP_WATCH", "1");

    if (speech.isEmpty() || !rig.bringUp(&why, true, {"--stall-on-key", "1200"})) {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
        const QString reason = speech.isEmpty() ? QStringLiteral("espeak-ng gave no speech") : why;
        state.SkipWithError(("the program or the target field did not come up: " + reason).toStdString().c_str());
        return;
    }

    std::vector<double> heldUp;
    for (auto _ : state) {
        rig.clearField();
        const int outcomesBefore = int(rig.appLog().count(QStringLiteral("📣 ")));
        const std::optional<qint64> released = rig.speakWithTriggerHeld(speech);
        if (!released) {
            state.SkipWithError("the recording did not start");
            break;
        }
        const qint64 releasedNs = *released;
        if (!waitUntil([&] { return rig.appLog().count(QStringLiteral("📣 ")) > outcomesBefore; }, 60000)) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("the answer had no outcome");
            break;
        }
        const qint64 toldNs = EndToEndRig::monotonicNs();
        heldUp.push_back(rig.longestMainLoopHoldUpMs(releasedNs, toldNs));
        state.SetIterationTime(double(toldNs - releasedNs) / 1e9);
        // The busy application takes what it was sent before the next press.
        rig.waitForFieldText(answer, 20000);
    }
    if (!heldUp.empty()) {
        std::sort(heldUp.begin(), heldUp.end());
        state.counters["longest_hold_up_ms"] = heldUp.back();
        state.counters["median_longest_hold_up_ms"] = heldUp[heldUp.size() / 2];
        std::printf("longest main-loop hold-up from the release to the outcome: median %.0f ms, max %.0f ms over %zu "
                    "presses (hold-ups under 20 ms are not reported)\n",
            heldUp[heldUp.size() / 2], heldUp.back(), heldUp.size());
    }
    rig.quitApp();
}
BENCHMARK(BM_MainLoopHoldUpDuringAPasteIntoABusyApplication)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
