// Costs of the notes list: a 10,000-note list reply parsed, cached and sorted (target under
// 100 ms until the sorted list reaches the page; the cache file is committed on its own queue and
// timed apart), and the Notes page's list rebuilt for 10,000 notes offscreen (at most 2 s).
#include "core/Scheduler.h"
#include "notes/NotesCache.h"
#include "notes/NotesService.h"
#include "notes/NotesView.h"
#include "notes/VoiceNote.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

QByteArray listReply(int n)
{
    QJsonArray notes;
    const QDateTime base(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < n; ++i) {
        // Every seventh date carries a fraction, every hundredth cannot be read.
        const QDateTime when = base.addSecs(-37 * ((i * 7919) % n));
        const QString createdAt = i % 100 == 99 ? QStringLiteral("unknown")
                                  : i % 7 == 0 ? when.toString("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                               : when.toString(Qt::ISODate);
        notes.append(QJsonObject{{"id", "note-" + QString::number(i)},
                                 {"content", "# Note " + QString::number(i) + "\n\n- " + QString("words ").repeated(20)},
                                 {"transcript", QString("words ").repeated(20)},
                                 {"createdAt", createdAt}});
    }
    return QJsonDocument(QJsonObject{{"success", true}, {"notes", notes}}).toJson(QJsonDocument::Compact);
}

NetworkResult okReply(const QByteArray &body)
{
    NetworkResult result;
    result.response.statusCode = 200;
    result.response.body = body;
    return result;
}

// What the app does with a list reply until the sorted list reaches the page: the reply read on
// the network thread (here the bench's own), the cache write queued, the hop to the main queue and
// the page's sort. With waitForCache, also until the cache file is committed.
int replyToCompletion(const NetworkResult &reply, benchmark::State &state, bool waitForCache)
{
    int count = -1;
    NotesService::receiveListReply(reply, [&count](const QList<VoiceNote> &list) {
        count = int(NotesView::sortedNewestFirst(list, Scheduler::shared().now()).size());
    });
    while (count < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!waitForCache)
        state.PauseTiming();
    NotesCache::shared().waitIdle();
    if (!waitForCache)
        state.ResumeTiming();
    return count;
}

void BM_NotesListReplyToCompletion(benchmark::State &state)
{
    const NetworkResult reply = okReply(listReply(10000));
    int count = 0;
    for (auto _ : state)
        count = replyToCompletion(reply, state, false);
    state.counters["notes"] = count;
}

void BM_NotesListReplyToCacheCommitted(benchmark::State &state)
{
    const NetworkResult reply = okReply(listReply(10000));
    int count = 0;
    for (auto _ : state)
        count = replyToCompletion(reply, state, true);
    state.counters["notes"] = count;
}

// The steps of the above alone, to see where the time goes.
void BM_NotesListParse(benchmark::State &state)
{
    const QByteArray body = listReply(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesService::readListReply(body)->size());
}

// The cache written from the note records (the form a merge writes), on the cache queue.
void BM_NotesListCache(benchmark::State &state)
{
    const auto list = NotesService::readListReply(listReply(10000));
    for (auto _ : state) {
        NotesCache::shared().store(*list);
        NotesCache::shared().waitIdle();
    }
}

void BM_NotesListSort(benchmark::State &state)
{
    const auto list = NotesService::readListReply(listReply(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesView::sortedNewestFirst(*list, Scheduler::shared().now()).size());
}

void BM_NotesPageRebuild(benchmark::State &state)
{
    const auto list = NotesService::readListReply(listReply(10000));
    NotesView view;
    view.resize(900, 760);
    view.notes = NotesView::sortedNewestFirst(*list, Scheduler::shared().now());
    for (auto _ : state) {
        view.rebuildNow();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_NotesListReplyToCompletion)->Unit(benchmark::kMillisecond)->Iterations(7);
// CPU time of every thread: the cache is written on its own.
BENCHMARK(BM_NotesListReplyToCacheCommitted)->Unit(benchmark::kMillisecond)->Iterations(7)->MeasureProcessCPUTime();
BENCHMARK(BM_NotesListParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesListCache)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_NotesListSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesPageRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
