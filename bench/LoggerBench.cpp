// Cost of Logger::log when several threads log at once (the debounce timer is armed once and the
// main loop is not running, so this measures the append path).
#include "core/Logger.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {
void BM_LoggerLog(benchmark::State &state)
{
    const QString source = QStringLiteral("Bench%1").arg(state.thread_index());
    const QString message = QStringLiteral("✅ Step finished with a message of typical length");
    for (auto _ : state)
        Logger::shared().log(source, LogLevel::info, message);
    state.SetItemsProcessed(state.iterations());
}

void BM_LoggerGetEntriesFiltered(benchmark::State &state)
{
    for (int i = 0; i < Logger::maxEntries; ++i)
        Logger::shared().log("Audio", i % 7 ? LogLevel::info : LogLevel::error, QStringLiteral("line %1").arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(Logger::shared().getEntries("error").size());
}
} // namespace

BENCHMARK(BM_LoggerLog)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_LoggerGetEntriesFiltered);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
