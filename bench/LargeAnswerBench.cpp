// How soon an answer of 10 MB is whole in another application's field once the agent's stream has
// ended: the running program on a private desktop session (run through scripts/x11-session), a
// GTK 3 text view as the target, peers that answer at once. The answer comes as one event and as
// 160 events of 64 KiB; measured from the moment the fake agent has written the reply's last byte
// to the moment the view first holds every character.
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Benchmark functions receive only their state, so the rig reaches them through this pointer. main
// owns the rig and sets the pointer before any benchmark runs.
EndToEndRig *g_rig = nullptr;

// 10,485,760 characters, which is exactly 131,072 lines of 80, so the text ends with a line feed.
constexpr qsizetype answerBytes = 10 * 1024 * 1024;

// Lines of 79 letters and a line feed, ASCII only: one byte, one character.
QString largeAnswer()
{
    QString text;
    text.reserve(answerBytes);
    for (qsizetype i = 0; i < answerBytes; ++i)
        text += (i % 80 == 79) ? QChar(u'\n') : QChar(char16_t(u'a' + i % 26));
    return text;
}

// When the field first held every character.
qint64 firstWholeAtNs(EndToEndRig &rig, qsizetype length)
{
    // The length must match exactly: a partly filled field does not count. Callers ask only after
    // waitForFieldLength has succeeded; 0 means that no such change was recorded.
    for (const EndToEndRig::Change &c : rig.fieldChanges())
        if (c.length == length)
            return c.atNs;
    return 0;
}

// Scripts the speech and agent peers, brings up the program and the field once, then dictates once
// per iteration. Each run has two starting points, the key release and the end of the agent's
// stream, and one end, the field holding the whole answer. Only the span from the stream's end is
// reported as the iteration time.
void runLargeAnswer(benchmark::State &state, int events)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    EndToEndRig &rig = *g_rig;
    // The profile is prepared once per process and shared by the one-event and 160-event runs. A
    // failure leaves this false, so the next run tries again.
    static bool prepared = false;
    QString why;
    if (!prepared && !rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    prepared = true;
    rig.speech.replyWith(QJsonObject{{"transcript", "Write a lot"}});
    const QString answer = largeAnswer();
    QList<QByteArray> writes{FakeAgent::eventStream({{{"mode", "dictation"}}})};
    // With 160 events a piece is 65,536 characters. The last piece takes everything left (-1), so
    // a count that does not divide evenly would still send the whole answer.
    const qsizetype piece = answer.size() / events;
    for (int i = 0; i < events; ++i) {
        const QString chunk = answer.mid(i * piece, i == events - 1 ? -1 : piece);
        writes << FakeAgent::eventStream({{{"chunk", chunk}}});
    }
    // Nothing here removes the route when this function returns, so its handler shares ownership
    // of the stamp instead of referring to a local. Being atomic, it can be set from whichever
    // thread the peer writes on.
    auto streamEndNs = std::make_shared<std::atomic<qint64>>(0);
    rig.agent.peer().route("POST", QStringLiteral("/process/stream"), [writes, streamEndNs](const CapturedRequest &r) {
        // A request without a transcript gets an empty reply and leaves the stamp alone, so only
        // the dictation can mark the stream's end.
        if (!r.json().contains("transcript"))
            return FakeReply::split(QByteArray(), {});
        FakeReply reply = FakeReply::events(writes);
        reply.chunkInterval = 0;
        reply.onWritten = [streamEndNs] { *streamEndNs = EndToEndRig::monotonicNs(); };
        return reply;
    });
    const QString speech = rig.makeSpeech(QStringLiteral("Write a lot"));
    // Declared before the bring-up so that every way out, a failed start included, quits the
    // program and then stops the field.
    struct Ending {
        EndToEndRig &rig;
        ~Ending()
        {
            rig.quitApp();
            rig.stopField();
        }
    } ending{rig};
    if (speech.isEmpty() || !rig.bringUp(&why, true, {"--report-lengths"})) {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
        // Empty speech skips bringUp altogether, which leaves "why" unset, so that case needs its
        // own reason.
        const QString reason = speech.isEmpty() ? QStringLiteral("espeak-ng gave no speech") : why;
        state.SkipWithError(("the program or the target field did not come up: " + reason).toStdString().c_str());
        return;
    }

    std::vector<double> afterEnd, afterRelease;
    for (auto _ : state) {
        // The field and the stamp are reset before the key is pressed. Otherwise the previous
        // answer, which has the same length, could pass for the new one, and an old stamp for this
        // stream's end.
        rig.clearField();
        *streamEndNs = 0;
        const auto released = rig.speakWithTriggerHeld(speech);
        if (!released) {
            state.SkipWithError("recording did not start");
            break;
        }
        const qint64 releasedNs = *released;
        // A whole answer with no stamp is also a failure, as there would be no start to measure
        // from.
        if (!rig.waitForFieldLength(answer.size(), 120000) || streamEndNs->load() == 0) {
            std::fputs(rig.diagnostics().right(20000).toUtf8().constData(), stderr);
            state.SkipWithError("the answer did not arrive whole");
            break;
        }
        const qint64 wholeNs = firstWholeAtNs(rig, answer.size());
        afterEnd.push_back(double(wholeNs - streamEndNs->load()) / 1e6);
        afterRelease.push_back(double(wholeNs - releasedNs) / 1e6);
        // The library wants seconds and no negative time: 250,000,000 ns is stored as 250 ms and
        // reported as 0.25 s. The clamp covers a field that was whole before the stamp was taken;
        // the stored value stays as measured.
        state.SetIterationTime(std::max(0.0, afterEnd.back()) / 1e3);
        // The request ends (overlay gone, cleaned up) before the next press.
        waitUntil([&] { return !rig.isOverlayVisible(); }, 30000);
        // The condition never holds, so this is a plain pause for the full limit.
        waitUntil([] { return false; }, 1500);
    }
    // A break in the first iteration leaves nothing to index below. After a later break, the
    // figures cover the runs that finished.
    if (afterEnd.empty())
        return;
    std::sort(afterEnd.begin(), afterEnd.end());
    std::sort(afterRelease.begin(), afterRelease.end());
    // For three runs this is index 1, the middle one; for an even count it is the upper of the two
    // middle values.
    const double median = afterEnd[afterEnd.size() / 2];
    state.counters["stream_end_to_whole_ms"] = median;
    state.counters["stream_end_to_whole_max_ms"] = afterEnd.back();
    std::printf("10 MB as %d event%s: stream end → whole in the field median %.0f ms (min %.0f, max %.0f), "
                "key release → whole median %.0f ms, over %zu runs\n",
        events, events == 1 ? "" : "s", median, afterEnd.front(), afterEnd.back(),
        afterRelease[afterRelease.size() / 2], afterEnd.size());
}

// The floor the two above are measured against: the same 10 MB pasted into the same view from a
// clipboard this process holds, from the Ctrl+V to the whole text in the view.
void BM_TenMegabytesPastedFromAnotherClipboardOwner(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    EndToEndRig &rig = *g_rig;
    QString why;
    struct Ending {
        EndToEndRig &rig;
        ~Ending() { rig.stopField(); }
    } ending{rig};
    if (!rig.startField(&why, true, {"--report-lengths"}) || !rig.waitUntilFieldIsFront()) {
        state.SkipWithError(("the target field did not come up: " + why).toStdString().c_str());
        return;
    }
    const QString answer = largeAnswer();
    std::vector<double> ms;
    for (auto _ : state) {
        rig.clearField();
        // On X11 this only claims the clipboard. The view fetches the text from this process when
        // it pastes, so the transfer falls inside the measured span.
        QGuiApplication::clipboard()->setText(answer);
        // Taken before xdotool is launched, so the tool's own start-up is part of the figure.
        const qint64 pastedNs = EndToEndRig::monotonicNs();
        QProcess::startDetached(QStringLiteral("xdotool"), {"key", "ctrl+v"});
        if (!rig.waitForFieldLength(answer.size(), 120000)) {
            state.SkipWithError("the paste did not arrive whole");
            break;
        }
        const qint64 wholeNs = firstWholeAtNs(rig, answer.size());
        ms.push_back(double(wholeNs - pastedNs) / 1e6);
        state.SetIterationTime(std::max(0.0, ms.back()) / 1e3);
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["ctrl_v_to_whole_ms"] = ms[ms.size() / 2];
    std::printf("10 MB pasted from another clipboard owner: Ctrl+V → whole in the field median %.0f ms (min %.0f, max %.0f)\n",
        ms[ms.size() / 2], ms.front(), ms.back());
}
// Manual time makes the library use the value given to SetIterationTime, which keeps clearing the
// field and filling the clipboard out of the result.
BENCHMARK(BM_TenMegabytesPastedFromAnotherClipboardOwner)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TenMegabytesAsOneEvent(benchmark::State &state)
{
    runLargeAnswer(state, 1);
}
BENCHMARK(BM_TenMegabytesAsOneEvent)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TenMegabytesAs160Events(benchmark::State &state)
{
    runLargeAnswer(state, 160);
}
BENCHMARK(BM_TenMegabytesAs160Events)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A full QApplication, since the paste benchmark uses the GUI clipboard. It is declared before
    // the rig and so outlives it.
    QApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    // The program and both test fields are found relative to this binary, so it has to stay in its
    // place in the build tree; the fake docker comes from the source tree.
    auto rig = std::make_unique<EndToEndRig>(EndToEndRig::Paths{dir + "/../src/app/quovell",
        dir + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker"),
        dir + "/../tests/voice/quovell_test_gtkfield"});
    g_rig = rig.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_rig = nullptr;
    return 0;
}
