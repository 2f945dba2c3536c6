// Cost of typing a streamed answer: the scheduler's work per chunk (with fake desktop layers), one
// real AT-SPI insertion into a separate Qt process, the key-down capture, a burst of chunks into
// Qt and GTK 3 targets, an answer of megabytes and insertions during a focus search (these need a
// desktop session: run them through scripts/x11-session; skipped without a display).
#include "platform/AtspiAccessibility.h"
#include "platform/LinuxSystemAutomation.h"
#include "platform/WindowSystem.h"
#include "support/FakeAccessibility.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeWindowSystem.h"
#include "voice/ContextCapture.h"
#include "voice/StreamingRequestManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <optional>
#include <atomic>
#include <thread>
#include <vector>

namespace {

void runUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct FakeDesktop {
    FakeScheduler clock;
    FakeAccessibility ax;
    FakeWindowSystem ws;
    FakeSyntheticInput input;
    FakeClipboard clipboard;
    FakeAccessibility::ElementPtr field;
    FakeDesktop()
    {
        ws.addApplication({100, "org.example.Notes", "Notes"});
        ws.addWindow(100, "Draft");
        ax.addWindow(100, "Draft");
        field = ax.addFocusedText(100, AXRole::textArea, "", AXTextRange{0, 0});
    }
};

// A chunk that joins the pending text without making a batch: what the stream thread pays.
void BM_SchedulerChunkWithoutBatch(benchmark::State &state)
{
    FakeDesktop desktop;
    StreamingRequestManager manager;
    auto request = manager.createRequest(CursorContext::capture(desktop.ax));
    manager.addChunk("first", request->id); // takes the first batch
    runUntil([&] { return manager.batchesInFlight() == 0; }, 2000);
    int n = 0;
    for (auto _ : state) {
        manager.addChunk("ab", request->id);
        if (++n % 10 == 0) { // stay under the size threshold
            state.PauseTiming();
            request->takePendingChunks();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SchedulerChunkWithoutBatch);

// A chunk that becomes a batch and is inserted through the (fake) accessibility layer on the main
// thread: the scheduler's whole round trip.
void BM_SchedulerChunkToInsertion(benchmark::State &state)
{
    FakeDesktop desktop;
    StreamingRequestManager manager;
    auto request = manager.createRequest(CursorContext::capture(desktop.ax));
    for (auto _ : state) {
        manager.addChunk(QString(25, 'x'), request->id);
        runUntil([&] { return manager.batchesInFlight() == 0; }, 2000);
        state.PauseTiming();
        desktop.field->value = "";
        desktop.field->selection = AXTextRange{0, 0};
        request->cursorContext->cursorIndexUTF16 = 0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SchedulerChunkToInsertion);

// A 10 MB answer arriving as 160 pieces of 64 KiB, its label read after every piece as the overlay
// reads it: what the stream and the main thread pay for the answer's bookkeeping, whole answer.
void BM_TenMegabyteAnswerIn160Pieces(benchmark::State &state)
{
    FakeDesktop desktop;
    const QString piece(64 * 1024, QChar(u'a'));
    for (auto _ : state) {
        StreamingRequest request(CursorContext::capture(desktop.ax));
        for (int i = 0; i < 160; ++i) {
            request.addChunk(piece);
            benchmark::DoNotOptimize(request.displayName());
            benchmark::DoNotOptimize(request.pendingCharCount());
        }
        benchmark::DoNotOptimize(request.takePendingChunks());
    }
}
BENCHMARK(BM_TenMegabyteAnswerIn160Pieces)->Iterations(3)->Unit(benchmark::kMillisecond);

// One insertion at the caret of a real Qt text field in another process, through AT-SPI.
void BM_AtspiInsertion(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
    bus.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    AtspiAccessibility accessibility;
    QProcess app;
    app.start(QCoreApplication::applicationDirPath() + "/../tests/voice/quovell_test_textfield",
        {"--target-title", "Bench target", "--target-text", "bench: "});
    QByteArray out;
    runUntil(
        [&] {
            out += app.readAllStandardOutput();
            return out.contains("READY");
        },
        15000);
    std::shared_ptr<CursorContext> context;
    runUntil(
        [&] {
            auto front = WindowSystem::shared().frontmostApplication();
            if (!front || front->pid != app.processId())
                return false;
            context = CursorContext::capture(accessibility);
            return bool(context->focusedElement);
        },
        15000);
    if (!context || !context->focusedElement) {
        state.SkipWithError("target field not reachable through AT-SPI");
    } else {
        for (auto _ : state)
            if (!context->insertText(QString::fromUtf8("é😀 ")))
                state.SkipWithError("insertion failed");
    }
    app.write("quit\n");
    app.waitForFinished(3000);
}
BENCHMARK(BM_AtspiInsertion)->Iterations(100)->Unit(benchmark::kMillisecond);

// A text field application in its own process: the Qt one, or with gtk the GTK 3 text view.
class BenchTarget {
public:
    explicit BenchTarget(bool gtk, const QStringList &extra = {})
    {
        QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
        bus.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
        m_app.start(QCoreApplication::applicationDirPath()
                + (gtk ? "/../tests/voice/quovell_test_gtkfield" : "/../tests/voice/quovell_test_textfield"),
            QStringList{"--target-title", "Bench target"} + extra);
        runUntil(
            [&] {
                m_out += m_app.readAllStandardOutput();
                return m_out.contains("READY");
            },
            15000);
        runUntil(
            [&] {
                auto front = WindowSystem::shared().frontmostApplication();
                if (!front || front->pid != m_app.processId())
                    return false;
                context = CursorContext::capture(accessibility);
                return bool(context->focusedElement);
            },
            15000);
    }
    ~BenchTarget()
    {
        m_app.write("quit\n");
        if (!m_app.waitForFinished(3000))
            m_app.kill();
    }
    bool ok() const { return context && context->focusedElement; }
    qint64 pid() const { return m_app.processId(); }

    // With --report-lengths: CLOCK_MONOTONIC time at which the text first had this many characters.
    std::optional<qint64> lengthReachedAtNs(qint64 characters)
    {
        m_out += m_app.readAllStandardOutput();
        qsizetype end;
        while ((end = m_out.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = m_out.left(end).split(' ');
            m_out.remove(0, end + 1);
            if (parts.size() == 3 && parts[0] == "LENGTH" && parts[2].toLongLong() == characters)
                m_reachedAtNs = parts[1].toLongLong();
        }
        return m_reachedAtNs;
    }

    AtspiAccessibility accessibility; // before the context, which reads through it
    std::shared_ptr<CursorContext> context;

private:
    QProcess m_app;
    QByteArray m_out;
    std::optional<qint64> m_reachedAtNs;
};

// Every processor busy for the object's life.
class BusyMachine {
public:
    explicit BusyMachine(bool on)
    {
        for (unsigned i = 0; on && i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!m_stop)
                    x = x + 1;
            });
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

void setPercentiles(benchmark::State &state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

// Key-down to context delivered: the insertion target, then the application context reading the
// target's element, as one press does. Arguments: GTK target (1) or Qt (0); machine busy (1) or idle.
void BM_KeyDownToContext(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    BenchTarget target(state.range(0) == 1);
    if (!target.ok()) {
        state.SkipWithError("target field not reachable through AT-SPI");
        return;
    }
    BusyMachine busy(state.range(1) == 1);
    LinuxSystemAutomation automation;
    ContextCapture capture(automation, target.accessibility);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto cursor = CursorContext::capture(target.accessibility);
        const CapturedContext context = capture.captureCurrentContext(cursor.get());
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (!cursor->focusedElement || context.appName.isEmpty())
            state.SkipWithError("capture found no field");
    }
    setPercentiles(state, ms);
}
BENCHMARK(BM_KeyDownToContext)
    ->ArgNames({"gtk", "busy"})
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// 300 characters sent as 30 chunks back to back, until all of them are in the field.
void BM_Burst300In30(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    BenchTarget target(state.range(0) == 1);
    if (!target.ok()) {
        state.SkipWithError("target field not reachable through AT-SPI");
        return;
    }
    Accessibility &ax = target.accessibility;
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        ax.setValue(target.context->focusedElement, QString());
        auto context = CursorContext::capture(ax);
        StreamingRequestManager manager;
        auto request = manager.createRequest(context);
        QString expected;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 30; ++i) {
            const QString chunk = QString("%1abcdefgh ").arg(i % 10);
            expected += chunk;
            manager.addChunk(chunk, request->id);
        }
        runUntil([&] { return ax.value(context->focusedElement) == expected; }, 20000);
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        runUntil([&] { return manager.batchesInFlight() == 0; }, 5000);
        state.ResumeTiming();
    }
    setPercentiles(state, ms);
}
BENCHMARK(BM_Burst300In30)->ArgName("gtk")->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Completes on a background thread while this thread's event loop serves the clipboard.
void completeWithLoopRunning(StreamingRequestManager &manager, const QUuid &id)
{
    std::atomic<bool> done = false;
    std::thread t([&] {
        manager.completeRequest(id);
        done = true;
    });
    runUntil([&] { return done.load(); }, 60000);
    t.join();
}

// An answer of 3 MiB streamed into a GTK 3 text view: from the stream's end to its completion and
// to the whole text in the field (one paste at the end).
void BM_MegabyteAnswer(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    const QString line = QString::fromUtf8("Lorem ipsum dolor sit amet, consectetur adipiscing elit — ünïcødé 😀\n");
    std::vector<double> completed, landed;
    for (auto _ : state) {
        state.PauseTiming();
        BenchTarget target(true, {"--report-lengths"});
        if (!target.ok()) {
            state.SkipWithError("target field not reachable through AT-SPI");
            break;
        }
        StreamingRequestManager manager;
        auto request = manager.createRequest(target.context);
        QString expected;
        state.ResumeTiming();
        while (expected.size() < 3 * 1024 * 1024) {
            QString chunk;
            for (int i = 0; i < 200; ++i)
                chunk += line;
            expected += chunk;
            manager.addChunk(chunk, request->id);
            QCoreApplication::processEvents();
        }
        const qint64 characters = expected.toUcs4().size();
        const qint64 streamEndNs = monotonicNs();
        completeWithLoopRunning(manager, request->id);
        completed.push_back((monotonicNs() - streamEndNs) / 1e6);
        runUntil([&] { return target.lengthReachedAtNs(characters).has_value(); }, 60000);
        if (auto at = target.lengthReachedAtNs(characters))
            landed.push_back((*at - streamEndNs) / 1e6);
        else
            state.SkipWithError("the answer never reached its full length");
    }
    if (!completed.empty()) {
        std::sort(completed.begin(), completed.end());
        state.counters["completed_p50_ms"] = completed[completed.size() / 2];
    }
    setPercentiles(state, landed);
}
BENCHMARK(BM_MegabyteAnswer)->Iterations(3)->Unit(benchmark::kMillisecond);

// Insertions into a Qt field whose window holds 600 labels while another thread searches that
// window for the focused element, one search after another; and one search on its own.
void BM_InsertionDuringFocusSearch(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    BenchTarget target(false, {"--fillers", "600"});
    if (!target.ok()) {
        state.SkipWithError("target field not reachable through AT-SPI");
        return;
    }
    Accessibility &ax = target.accessibility;
    const AXElement appElement = ax.applicationElement(target.pid());
    QElapsedTimer alone;
    alone.start();
    ax.focusedElement(appElement);
    state.counters["search_alone_ms"] = alone.nsecsElapsed() / 1e6;

    std::atomic<bool> stop = false;
    std::thread searcher([&] {
        while (!stop)
            ax.focusedElement(appElement);
    });
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (ax.setSelectedText(target.context->focusedElement, "x") != AXError::success)
            state.SkipWithError("insertion failed");
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    stop = true;
    searcher.join();
    setPercentiles(state, ms);
}
BENCHMARK(BM_InsertionDuringFocusSearch)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
