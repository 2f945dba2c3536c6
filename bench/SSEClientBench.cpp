// Throughput of the event-stream parser over a stream shaped like the agent's streamed answer:
// mostly small text-chunk events, some control events, cut into network-sized reads.
#include "core/SSEParser.h"

#include <benchmark/benchmark.h>

#include <QList>

namespace {
QByteArray agentStream()
{
    QByteArray stream;
    stream += "data: {\"type\":\"mode\",\"mode\":\"chat\",\"auto_detected\":true}\n\n";
    const char *words[] = {"Sure", "— here", "is the", "draft", "you asked", "for: héllo", "wörld", "👋", "Best,",
        "Sam"};
    for (int i = 0; i < 4000; ++i) {
        stream += "data: {\"type\":\"chunk\",\"chunk\":\"";
        stream += words[i % 10];
        stream += " \"}\n\n";
        if (i % 500 == 0)
            stream += "data: {\"type\":\"output_route\",\"channel\":\"type\",\"suppress_paste\":false}\n\n";
    }
    stream += "data: [DONE]\n\n";
    return stream;
}

QList<QByteArray> cut(const QByteArray &stream, int readSize)
{
    QList<QByteArray> reads;
    for (qsizetype at = 0; at < stream.size(); at += readSize)
        reads.append(stream.mid(at, readSize));
    return reads;
}

void BM_SSEParser(benchmark::State &state)
{
    const QByteArray stream = agentStream();
    const QList<QByteArray> reads = cut(stream, int(state.range(0)));
    qint64 payloads = 0;
    for (auto _ : state) {
        SSEParser parser;
        auto deliver = [&](const QString &p) {
            benchmark::DoNotOptimize(p.size());
            ++payloads;
        };
        for (const QByteArray &r : reads)
            parser.feed(r, deliver);
        parser.finish(deliver);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["payloads/s"] = benchmark::Counter(double(payloads), benchmark::Counter::kIsRate);
}
} // namespace

// Read sizes: a tiny trickle, a typical loopback read, a full segment.
BENCHMARK(BM_SSEParser)->Arg(7)->Arg(256)->Arg(1448)->Arg(16384);

BENCHMARK_MAIN();
