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
#include <QDir>
#include <QFile>
#include <QHash>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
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

// Follows the program's log files (its standard output, which carries no times) from a thread of
// its own and notes when each new line came, so a step the program only prints can be timed.
class LogTail {
public:
    explicit LogTail(QString directory) : m_directory(std::move(directory))
    {
        read(false); // what is there already is not timed
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                read(true);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~LogTail()
    {
        m_stop = true;
        m_thread.join();
    }

    // When the first line holding text came after fromNs (monotonic), if one did.
    std::optional<qint64> firstAfter(qint64 fromNs, const QString &text) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[at, line] : m_lines)
            if (at >= fromNs && line.contains(text))
                return at;
        return std::nullopt;
    }

private:
    void read(bool timed)
    {
        const QStringList files = QDir(m_directory).entryList({QStringLiteral("*.log")}, QDir::Files);
        for (const QString &name : files) {
            QFile file(m_directory + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            qint64 &offset = m_offsets[name];
            if (file.size() <= offset)
                continue;
            file.seek(offset);
            QByteArray &partial = m_partial[name];
            partial += file.readAll();
            offset = file.pos();
            const qint64 now = EndToEndRig::monotonicNs();
            qsizetype lineEnd;
            while ((lineEnd = partial.indexOf('\n')) >= 0) {
                if (timed) {
                    std::lock_guard lock(m_mutex);
                    m_lines.emplace_back(now, QString::fromUtf8(partial.left(lineEnd)));
                }
                partial.remove(0, lineEnd + 1);
            }
        }
    }

    const QString m_directory;
    QHash<QString, qint64> m_offsets;
    QHash<QString, QByteArray> m_partial;
    mutable std::mutex m_mutex;
    std::vector<std::pair<qint64, QString>> m_lines;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
    const LogTail log(rig.logDirectory());
    for (auto _ : state) {
        ax.setValue(field, QString());
        const qint64 pressedNs = EndToEndRig::monotonicNs();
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
        if (const auto at = log.firstAfter(pressedNs, QStringLiteral("📍 Captured focused element")))
            captured.push_back(double(*at - pressedNs) / 1e6);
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
