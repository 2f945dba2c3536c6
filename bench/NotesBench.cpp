// Costs of the notes list: a 10,000-note list reply parsed, cached and sorted (target under
// 100 ms), and the Notes page's list rebuilt for 10,000 notes offscreen (at most 2 s).
#include "core/Scheduler.h"
#include "notes/NotesService.h"
#include "notes/NotesView.h"
#include "notes/VoiceNote.h"
#include "core/LocalCache.h"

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

void BM_NotesListParseCacheSort(benchmark::State &state)
{
    const QByteArray body = listReply(10000);
    int count = 0;
    for (auto _ : state) {
        const auto list = NotesService::readListReply(body);
        LocalCache::saveNotes(VoiceNote::toJsonArray(*list));
        count = int(NotesView::sortedNewestFirst(*list, Scheduler::shared().now()).size());
    }
    state.counters["notes"] = count;
}

// The three steps of the above alone, to see where the time goes.
void BM_NotesListParse(benchmark::State &state)
{
    const QByteArray body = listReply(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(NotesService::readListReply(body)->size());
}

void BM_NotesListCache(benchmark::State &state)
{
    const auto list = NotesService::readListReply(listReply(10000));
    for (auto _ : state)
        LocalCache::saveNotes(VoiceNote::toJsonArray(*list));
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

BENCHMARK(BM_NotesListParseCacheSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesListParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesListCache)->Unit(benchmark::kMillisecond)->Iterations(5);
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
