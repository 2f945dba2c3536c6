// How soon the answer appears after the user lets go of the trigger key: the running program on a
// private desktop session (run through scripts/x11-session), peers that answer at once, and a
// text field in another process that stamps each change of its text. Measured from the moment the
// key release is flushed to the X server to the first and to the last character in the field; and
// from the key press to the overlay showing the recording (the recorder runs). A second run does
// the same into a real editor from the distribution's packages (mousepad): key press → its focused
// field captured, key release → the whole answer in it, read through its accessibility.
#include "platform/AtspiAccessibility.h"
#include "support/DesktopApplication.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <optional>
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
    std::printf("%s: median %.1f ms, min %.1f, p90 %.1f, p99 %.1f, max %.1f over %zu presses\n", name,
        median, percentile(ms, 0), percentile(ms, 0.9), percentile(ms, 0.99), percentile(ms, 1), ms.size());
}

// The rig's peers answering at once: the transcript, then the whole stream in one go.
QString answerAtOnce(EndToEndRig &rig)
{
    rig.speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    const QStringList chunks{QStringLiteral("Hello "), QStringLiteral("there, "), QStringLiteral("José — "),
        QStringLiteral("see you soon.")};
    QList<QJsonObject> events{{{"mode", "dictation"}}};
    for (const QString &c : chunks)
        events << QJsonObject{{"chunk", c}};
    FakeReply stream = FakeReply::events({FakeAgent::eventStream(events)});
    stream.chunkInterval = 0;
    rig.agent.streamReply(stream);
    return chunks.join(QString());
}

EndToEndRig::Paths benchPaths()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + "/../src/app/quovell", dir + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker")};
}

// Milliseconds since local midnight of the first log line after `from` that contains text.
std::optional<qint64> loggedAt(const QString &log, qsizetype from, const QString &text)
{
    const qsizetype at = log.indexOf(text, from);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = log.lastIndexOf(u'\n', at) + 1;
    static const QRegularExpression stamp(QStringLiteral("^\\[(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\]"));
    const auto m = stamp.match(log.mid(start, 16));
    if (!m.hasMatch())
        return std::nullopt;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000
        + m.captured(4).toLongLong();
}

void BM_KeyReleaseToTypedAnswer(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    EndToEndRig rig(benchPaths());
    QString why;
    if (!rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    const QString expected = answerAtOnce(rig);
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

void BM_IntoARealEditor(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !DesktopApplication::installed("mousepad")) {
        state.SkipWithError("needs a display (scripts/x11-session) and mousepad");
        return;
    }
    EndToEndRig rig(benchPaths());
    QString why;
    const QString expected = answerAtOnce(rig);
    const QString speech = rig.makeSpeech(QStringLiteral("Say hello"));
    if (speech.isEmpty() || !rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why) || !rig.startApp(&why)
        || !rig.waitUntilAppReady()) {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
        state.SkipWithError(("the program did not come up: " + why).toStdString().c_str());
        return;
    }
    DesktopApplication editor(QStringLiteral("mousepad"), {QStringLiteral("{file}")});
    AtspiAccessibility atspi;
    Accessibility &ax = atspi;
    AXElement field;
    if (!editor.waitUntilFront(20000, &why)
        || !waitUntil([&] { return (field = ax.focusedElement(ax.applicationElement(editor.pid()))) != nullptr; }, 20000)) {
        state.SkipWithError(("mousepad did not come up: " + why).toStdString().c_str());
        return;
    }

    std::vector<double> captured, whole;
    for (auto _ : state) {
        ax.setValue(field, QString());
        const qsizetype logFrom = rig.appLog().size();
        const QTime pressedAt = QTime::currentTime();
        const auto released = rig.speakWithTriggerHeld(speech);
        if (!released) {
            state.SkipWithError("recording did not start");
            break;
        }
        const qint64 releasedNs = *released;
        qint64 landedNs = 0;
        const bool landed = waitUntil(
            [&] {
                if (ax.value(field).value_or(QString()) != expected)
                    return false;
                landedNs = EndToEndRig::monotonicNs();
                return true;
            },
            20000);
        if (!landed) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("the answer did not arrive");
            break;
        }
        whole.push_back(double(landedNs - releasedNs) / 1e6);
        if (const auto at = loggedAt(rig.appLog(), logFrom, QStringLiteral("📍 Captured focused element")))
            captured.push_back(double(*at - pressedAt.msecsSinceStartOfDay()));
        state.SetIterationTime(whole.back() / 1e3);
        waitUntil([&] { return !rig.isOverlayVisible(); }, 10000);
    }
    if (!whole.empty()) {
        report(state, "captured", "key press → focused field of mousepad captured", captured);
        report(state, "whole", "key release → whole answer in mousepad", whole);
    }
    rig.quitApp();
}
BENCHMARK(BM_IntoARealEditor)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
