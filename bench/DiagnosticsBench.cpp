// The logs view's refresh over a full log, and appends to the terminal's output.
#include "core/Logger.h"
#include "diagnostics/LogsView.h"
#include "diagnostics/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void fillLog()
{
    Logger &log = Logger::shared();
    log.clear();
    const LogLevel levels[] = {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error};
    for (int i = 0; i < Logger::maxEntries; ++i)
        log.log(i % 3 ? QStringLiteral("Agent") : QStringLiteral("Speech"), levels[i % 4],
            QStringLiteral("request %1 finished with a reply of %2 bytes from the local service").arg(i).arg(i * 7)
                + (i % 5 ? QString() : QStringLiteral("\n") + QString(i % 300, QChar('x'))));
}

// The background half: read, text filter, level, row heights (bound: 50 ms).
void BM_LogsRefreshRead(benchmark::State &state)
{
    fillLog();
    for (auto _ : state) {
        QList<int> heights;
        const QList<LogEntry> rows = LogsView::readRows(QStringLiteral("speech"), LogLevel::info, &heights);
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_LogsRefreshRead)->Unit(benchmark::kMillisecond);

// The main-thread half: swap the rows in and follow the end (bound: 10 ms).
void BM_LogsRefreshSwap(benchmark::State &state)
{
    fillLog();
    LogsView view;
    view.resize(1000, 700);
    view.show();
    QList<int> heights;
    const QList<LogEntry> rows = LogsView::readRows(QStringLiteral("request"), std::nullopt, &heights);
    for (auto _ : state)
        view.applyRows(rows, heights);
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_LogsRefreshSwap)->Unit(benchmark::kMillisecond);

// 10,000 lines appended one by one (bound: 2 ms for each append).
void BM_TerminalAppend10k(benchmark::State &state)
{
    double worstMs = 0;
    double worstCpuMs = 0;
    int over2ms = 0;
    int cpuOver2ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *terminal = new TerminalView;
        terminal->resize(900, 700);
        terminal->show();
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            QElapsedTimer t;
            t.start();
            const double cpuStart = threadCpuMs();
            terminal->appendText(QStringLiteral("[12:00:00] [INFO ] [Agent     ] line %1 of the output\n").arg(i),
                TerminalView::Theme::textPrimary());
            const double ms = t.nsecsElapsed() / 1e6;
            // Wall time includes waiting for a busy machine; the thread's own time does not.
            const double cpuMs = threadCpuMs() - cpuStart;
            worstCpuMs = std::max(worstCpuMs, cpuMs);
            cpuOver2ms += cpuMs > 2 ? 1 : 0;
            worstMs = std::max(worstMs, ms);
            over2ms += ms > 2 ? 1 : 0;
            if (ms > 2 && qEnvironmentVariableIsSet("BENCH_TRACE"))
                fprintf(stderr, "append %d took %.2f ms\n", i, ms);
        }
        state.PauseTiming();
        delete terminal;
        state.ResumeTiming();
    }
    state.counters["worst_append_ms"] = worstMs;
    state.counters["appends_over_2ms"] = over2ms;
    state.counters["worst_append_cpu_ms"] = worstCpuMs;
    state.counters["appends_over_2ms_cpu"] = cpuOver2ms;
}
BENCHMARK(BM_TerminalAppend10k)->Iterations(3)->Unit(benchmark::kMillisecond);

// 1 MB of command output arriving: the main thread's longest stall from the command's start
// until the last of it is in the view (bound: 50 ms in Release), as wall time and as the main
// thread's own processor time (a busy machine adds to the first only). Case 0: `seq 1 300000`,
// cut at 1 MB; case 1: one line of 1 MB without a line feed; case 2: case 0 with the scroll-back
// already full, so that old lines go as new ones come.
void BM_TerminalMegabyteOutput(benchmark::State &state)
{
    const QString command = state.range(0) == 1 ? QStringLiteral("shell head -c 1048576 /dev/zero | tr '\\0' a")
                                                : QStringLiteral("shell seq 1 300000");
    double worstGapMs = 0;
    double worstGapCpuMs = 0;
    double worstTotalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *terminal = new TerminalView;
        terminal->resize(900, 700);
        terminal->show();
        if (state.range(0) == 2) {
            const QString line = QStringLiteral("[12:00:00] [INFO ] [Agent     ] a line of earlier output\n");
            QString earlier;
            while (earlier.size() < terminal->settings().scrollbackChars)
                earlier += line;
            terminal->appendText(earlier, TerminalView::Theme::textPrimary());
            while (terminal->outputPending())
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // A 1 ms tick on the main thread: the longest gap between two ticks is the longest stall.
        QElapsedTimer sinceTick;
        double gapMs = 0;
        double gapCpuMs = 0;
        double tickCpu = threadCpuMs();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gapMs = std::max(gapMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            const double cpu = threadCpuMs();
            gapCpuMs = std::max(gapCpuMs, cpu - tickCpu);
            tickCpu = cpu;
        });
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        tick.start();
        terminal->processCommand(command);
        while (terminal->runningCommands() > 0 || terminal->outputPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        gapMs = std::max(gapMs, sinceTick.nsecsElapsed() / 1e6);
        gapCpuMs = std::max(gapCpuMs, threadCpuMs() - tickCpu);
        worstGapMs = std::max(worstGapMs, gapMs);
        worstGapCpuMs = std::max(worstGapCpuMs, gapCpuMs);
        worstTotalMs = std::max(worstTotalMs, total.nsecsElapsed() / 1e6);
        state.PauseTiming();
        delete terminal;
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = worstGapMs;
    state.counters["longest_stall_cpu_ms"] = worstGapCpuMs;
    state.counters["until_shown_ms"] = worstTotalMs;
}
BENCHMARK(BM_TerminalMegabyteOutput)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
