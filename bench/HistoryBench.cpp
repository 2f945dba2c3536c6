// Costs of the history and the workspace index: the workspace scan of a generated 50,000-entry
// tree (few code files, then many: time to the 500th), run off the main thread as the application
// does; the merge of 50 backend items with 50 local entries; the cache read of a 10,000-item reply.
#include "core/LocalCache.h"
#include "core/Scheduler.h"
#include "notes/DictationHistory.h"
#include "notes/StatsService.h"
#include "notes/WorkspaceFileService.h"
#include "support/FakeScheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <future>

namespace {

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// 50,000 entries in folders of 100; `codeEvery` makes every n-th file a code file.
QString makeTree(QTemporaryDir &dir, int codeEvery)
{
    const QString root = dir.path() + "/project";
    int made = 0;
    for (int d = 0; made < 50000; ++d) {
        const QString folder = root + "/pkg" + QString::number(d / 20) + "/mod" + QString::number(d);
        QDir().mkpath(folder);
        made += 1;
        for (int i = 0; i < 99 && made < 50000; ++i, ++made)
            touch(folder + "/f" + QString::number(i) + (made % codeEvery == 0 ? ".ts" : ".bin"));
    }
    return root;
}

void scanBench(benchmark::State &state, int codeEvery)
{
    QTemporaryDir dir;
    const QString root = makeTree(dir, codeEvery);
    int files = 0;
    for (auto _ : state) {
        WorkspaceFileService service; // no cache between runs
        // Off the main thread, as the voice request runs it.
        files = std::async(std::launch::async, [&] { return int(service.scanWorkspace(root).size()); }).get();
    }
    state.counters["files"] = files;
}

void BM_WorkspaceScanFewCodeFiles(benchmark::State &state)
{
    scanBench(state, 5000);
}

void BM_WorkspaceScanManyCodeFiles(benchmark::State &state)
{
    scanBench(state, 2);
}

void BM_HistoryMerge(benchmark::State &state)
{
    // A fake clock: each dictation's statistics refresh 1.5 s later would otherwise pile up as
    // real timers and be handled inside the timed part.
    FakeScheduler clock(QDateTime::currentDateTime());
    const QDateTime base = QDateTime::currentDateTimeUtc();
    QList<HistoryEntry> server;
    for (int i = 0; i < 50; ++i) {
        HistoryEntry e;
        e.timestamp = base.addSecs(-120 * i - 60);
        e.output = "✅ Server result number " + QString::number(i) + QString(" with some more words").repeated(5);
        server.append(e);
    }
    for (auto _ : state) {
        state.PauseTiming();
        DictationHistory history;
        for (int i = 49; i >= 0; --i) {
            history.addHistoryEntry("plain", "said", "Local result " + QString::number(i), "TextEdit");
        }
        state.ResumeTiming();
        history.mergeHistory(server);
        QCoreApplication::processEvents(); // the merge runs on the main queue
        benchmark::DoNotOptimize(history.entries().size());
    }
}

void BM_HistoryCacheRead(benchmark::State &state)
{
    QJsonArray items;
    for (int i = 0; i < 10000; ++i)
        items.append(QJsonObject{{"timestamp", "2025-03-05T10:15:20.123Z"}, {"mode", "email"},
                                 {"transcript", "transcript " + QString::number(i)},
                                 {"processedText", "processed text number " + QString::number(i)}, {"appName", "Mail"}});
    LocalCache::saveHistoryResponseData(QJsonDocument(QJsonObject{{"history", items}}).toJson(QJsonDocument::Compact));
    qsizetype n = 0;
    for (auto _ : state)
        n = StatsService::readCachedHistory().value_or(QList<QJsonObject>{}).size();
    state.counters["items"] = double(n);
}

} // namespace

BENCHMARK(BM_WorkspaceScanFewCodeFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WorkspaceScanManyCodeFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HistoryMerge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryCacheRead)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
