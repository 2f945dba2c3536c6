// Reading a complete "/process/stream" reply as Home's news refresh does on the network queue: a
// 1 MiB body of a few thousand "data:" lines scanned, then the news rows built from its last list.
#include "mainwindow/home/AgentStreamScan.h"
#include "mainwindow/home/NewsItem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Builds the body event by event until it reaches the size. The size is checked before each event,
// so the result runs over by up to one event and its keep-alive, plus the closing [DONE] line.
QByteArray streamBody(qsizetype size)
{
    QByteArray body;
    QJsonArray news;
    for (int i = 0; i < 8; ++i)
        news.append(QJsonObject{{"title", QString("Headline %1 about something that happened today").arg(i)},
                                {"source", "Wire"},
                                {"url", QString("https://news.example/story/%1").arg(i)},
                                {"thumbnail_url", QString("https://img.example/%1.jpg").arg(i)}});
    int n = 0;
    while (body.size() < size) {
        QJsonObject event{{"chunk", QString("Word %1 of the spoken answer, with some more text. ").arg(n)}};
        // The counter goes up before the test, so the first list rides on the 500th event, whose
        // text says "Word 499". The list comes again every 500 events, so a scan meets it many
        // times.
        if (++n % 500 == 0)
            event.insert("news_items", news);
        body += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
        // A line starting with a colon is a comment in an event stream; the scan has to pass over
        // it without taking it for data.
        if (n % 7 == 0)
            body += ": keep-alive\n";
    }
    body += "data: [DONE]\n";
    return body;
}

void BM_ScanOneMebibyteStreamAndBuildNewsRows(benchmark::State &state)
{
    const QByteArray body = streamBody(1 << 20);
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto scan = AgentStreamScan::scan(body);
        // Without a list the count stays 0, so the "rows" counter also shows whether the scan
        // found any news.
        if (scan && scan->newsItems)
            rows = NewsItem::panelItems(*scan->newsItems).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    // Uses the body's real length, which is slightly over 1 MiB, for the throughput figure.
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ScanOneMebibyteStreamAndBuildNewsRows)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
