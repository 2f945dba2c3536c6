// Throughput of the research stream reader over a 1 MB stream of step and summary events with the
// usual noise lines, fed in 1-byte and 4 KB chunks. Bound: the 4 KB case within 50 ms.
#include "research/ResearchStreamParser.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Builds a stream of whole events until it reaches 1 MB and closes it with a [DONE] line, then
// times a parser reading it in chunks of a given size. Each pass starts with a new parser, feeds
// it every chunk in order and calls finish last, adding up the events both return.
QByteArray makeStream()
{
    QByteArray s;
    int n = 0;
    while (s.size() < 1024 * 1024) {
        s += "event: step\nid: " + QByteArray::number(++n) + "\n";
        QJsonObject e{{"step_type", "reading"},
                      {"title", QStringLiteral("Reading source %1 — Grüße 🌊").arg(n)},
                      {"detail", QString(120, QLatin1Char('x'))},
                      {"url", QStringLiteral("https://example.org/page/%1").arg(n)}};
        // Events 10, 20, 30 and so on also carry a summary and a source list, which makes their
        // data lines much longer.
        if (n % 10 == 0) {
            e.insert("summary", QStringLiteral("Summary so far ") + QString(400, QLatin1Char('s')));
            e.insert("sources", QJsonArray{QJsonObject{{"title", "A"}, {"url", "https://a.example"}, {"snippet", "sn"}}});
        }
        s += "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
    }
    s += "data: [DONE]\n\n";
    return s;
}

void BM_ResearchStreamParser(benchmark::State &state)
{
    // Built once, before any timed pass, and shared by both chunk sizes.
    static const QByteArray stream = makeStream();
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        ResearchStreamParser parser;
        qsizetype events = 0;
        // The chunks point into the static stream without copying it, and the last is cut to what
        // is left. At 1 byte even a single character, such as the four-byte wave in the title, is
        // spread over several feeds.
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            events += parser.feed(QByteArray::fromRawData(stream.constData() + at, std::min(chunk, stream.size() - at))).size();
        events += parser.finish().size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
} // namespace

BENCHMARK(BM_ResearchStreamParser)->Arg(1)->Arg(4096)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
