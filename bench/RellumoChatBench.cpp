// A long call in the Rellumo chat: 3000 turns added one by one (the chat keeps every row). The
// figure is the time of the last addMessage with its layout; the memory is the growth of the
// resident set over the whole call.
#include "incall/RellumoChatView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Fills a chat view turn by turn and times only the last one, when all the earlier rows are in
// place. Each turn is made from its index alone, so every run adds the same conversation, and the
// event loop is run after each so that queued work does not pile up. The resident size is read
// before the first turn and after the last, and a last turn over the bound ends the run with an
// error.
constexpr int messages = 3000;
// About one frame at 60 Hz: 1000 / 60 is 16.7 ms.
constexpr double boundMs = 16.0;

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, so 25,600 pages of 4096 bytes give 100 MB; an
    // unreadable file gives 0.
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Even turns come from the system channel and odd ones from the microphone, one second apart: turn
// 2999 is a microphone turn at 09:49:59.
RLChatMessage turn(int i)
{
    return RLChatMessage{QString::number(i),
                         QDateTime(QDate(2026, 1, 5), QTime(9, 0)).addSecs(i),
                         QStringLiteral("Turn %1: we went over the numbers for the third quarter again.").arg(i),
                         i % 2 ? RLAudioChannel::microphone : RLAudioChannel::system,
                         QStringLiteral("S1 1.4s GENDER_MALE EMOTION_NEUTRAL [STATEMENT]"),
                         1,
                         false};
}

void addWithLayout(RellumoChatView &chat, const RLChatMessage &message)
{
    chat.addMessage(message);
    QApplication::processEvents();
}

void BM_LongCallLastMessage(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RellumoChatView chat;
        chat.resize(800, 600);
        chat.show();
        QApplication::processEvents();
        // Read once the empty window is up, so that its own cost stays out of the growth.
        const double before = residentMB();
        for (int i = 0; i < messages - 1; ++i)
            addWithLayout(chat, turn(i));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        addWithLayout(chat, turn(messages - 1));
        const double lastMs = double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        const double growth = residentMB() - before;
        std::printf("Rellumo chat: message %d added and laid out in %.2f ms (bound %.0f ms); memory growth %.1f MB "
                    "for %d rows\n",
                    messages, lastMs, boundMs, growth, chat.rowCount());
        std::fflush(stdout);
        state.counters["last_ms"] = lastMs;
        state.counters["growth_MB"] = growth;
        if (lastMs > boundMs) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("adding one message to a long call took longer than a frame");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongCallLastMessage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // A platform already set in the environment is kept; offscreen only fills in for an unset or
    // empty one.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
