// How soon the answer appears after the user lets go of the trigger key: the running program on a
// private desktop session (run through scripts/x11-session), peers that answer at once, and a
// text field in another process that stamps each change of its text. Measured from the moment the
// key release is flushed to the X server to the first and to the last character in the field; and
// from the key press to the overlay showing the recording (the recorder runs).
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void report(benchmark::State &state, const std::string &key, const char *name, const std::vector<double> &ms)
{
    const double median = percentile(ms, 0.5);
    state.counters[key + "_median_ms"] = median;
    state.counters[key + "_min_ms"] = percentile(ms, 0);
    state.counters[key + "_max_ms"] = percentile(ms, 1);
    std::printf("%s: median %.1f ms, min %.1f, p90 %.1f, max %.1f over %zu presses\n", name,
        median, percentile(ms, 0), percentile(ms, 0.9), percentile(ms, 1), ms.size());
}

void BM_KeyReleaseToTypedAnswer(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    EndToEndRig rig({dir + "/../src/app/quovell", dir + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker")});
    QString why;
    if (!rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    // Peers that answer at once: the transcript, then the whole stream in one go.
    rig.speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    const QStringList chunks{QStringLiteral("Hello "), QStringLiteral("there, "), QStringLiteral("José — "),
        QStringLiteral("see you soon.")};
    QList<QJsonObject> events{{{"mode", "dictation"}}};
    for (const QString &c : chunks)
        events << QJsonObject{{"chunk", c}};
    FakeReply stream = FakeReply::events({FakeAgent::eventStream(events)});
    stream.chunkInterval = 0;
    rig.agent.streamReply(stream);
    const QString expected = chunks.join(QString());
    const QString speech = rig.makeSpeech(QStringLiteral("Say hello"));

    if (speech.isEmpty() || !rig.bringUp(&why)) {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
        const QString reason = speech.isEmpty() ? QStringLiteral("espeak-ng gave no speech") : why;
        state.SkipWithError(("the program or the target field did not come up: " + reason).toStdString().c_str());
        return;
    }

    std::vector<double> recording, first, last;
    for (auto _ : state) {
        rig.clearField();
        const int reportsBefore = rig.backend.logs().size();
        const qint64 pressedNs = rig.trigger(true);
        // The overlay shows the recording once the recorder runs.
        const bool shown = waitUntil([&] { return rig.isOverlayVisible(); }, 10000);
        if (shown)
            recording.push_back(double(EndToEndRig::monotonicNs() - pressedNs) / 1e6);
        if (!shown || !rig.playIntoMicrophone(speech)) {
            rig.trigger(false);
            state.SkipWithError("recording did not start");
            break;
        }
        const qint64 releasedNs = rig.trigger(false);
        if (!rig.waitForFieldText(expected)) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("the answer did not arrive");
            break;
        }
        const QList<EndToEndRig::Change> changes = rig.fieldChanges();
        const auto firstChange = std::find_if(changes.begin(), changes.end(),
            [&](const EndToEndRig::Change &c) { return c.atNs >= releasedNs && !c.text.isEmpty(); });
        first.push_back(double(firstChange->atNs - releasedNs) / 1e6);
        last.push_back(double(changes.last().atNs - releasedNs) / 1e6);
        state.SetIterationTime(last.back() / 1e3);
        // The request ends (report sent, overlay gone) before the next press.
        waitUntil([&] { return rig.backend.logs().size() > reportsBefore && !rig.isOverlayVisible(); }, 10000);
    }
    if (!first.empty()) {
        report(state, "recording", "key press → overlay recording", recording);
        report(state, "first", "key release → first character", first);
        report(state, "last", "key release → last character", last);
    }
    rig.quitApp();
}
BENCHMARK(BM_KeyReleaseToTypedAnswer)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
