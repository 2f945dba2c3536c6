// Cost of typing a streamed answer: the scheduler's work per chunk (with fake desktop layers) and
// one real AT-SPI insertion into a separate Qt process (needs a desktop session: run it through
// scripts/x11-session; skipped without a display).
#include "platform/Accessibility.h"
#include "platform/WindowSystem.h"
#include "support/FakeAccessibility.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeWindowSystem.h"
#include "voice/StreamingRequestManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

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
    auto request = manager.createRequest(CursorContext::capture());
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
    auto request = manager.createRequest(CursorContext::capture());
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

// One insertion at the caret of a real Qt text field in another process, through AT-SPI.
void BM_AtspiInsertion(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display: run through scripts/x11-session");
        return;
    }
    QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
    bus.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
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
            context = CursorContext::capture();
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

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
