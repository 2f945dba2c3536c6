// Main-thread time of the Home dashboard's two heaviest redraws, offscreen: the results panel with
// eight rows (each with a thumbnail whose load and decoding run elsewhere) and the calendar card
// handed twenty events.
#include "core/Dispatch.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeHttpPeer.h"
#include "support/FakePageContext.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

namespace {

// The photo is encoded into memory through the buffer, so the result is a complete JPEG of 1600 by
// 1000 pixels, and whoever loads it has real decoding to do.
QByteArray photo()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The page is declared last and so destroyed first, before the context and the peer it was set up
// with.
struct Rig {
    Rig()
    {
        peer.route("GET", "/photo.jpg", FakeReply::text(photo(), 200, "image/jpeg"));
        page = std::make_unique<HomePage>(context);
        page->resize(1200, 800);
        page->show();
        // The event pass after building takes work queued by show() and the build out of the first
        // timed redraw.
        page->ensureBuilt();
        QCoreApplication::processEvents();
    }
    FakeHttpPeer peer;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
};

Rig &rig()
{
    // Built on the first call, which comes from a benchmark and so after main has made the
    // QApplication that widgets need. Both benchmarks share it: the calendar one gets the page as
    // the panel one left it.
    static Rig r;
    return r;
}

void BM_ShowRichDynamicPanel8Rows(benchmark::State &state)
{
    Rig &r = rig();
    QList<DynamicPanelItem> items;
    for (int i = 0; i < 9; ++i)
        items << DynamicPanelItem{"📰", QString("Headline number %1 that runs long enough to wrap onto a second line").arg(i),
                                  "Source · 5 min ago", r.peer.url("/photo.jpg").toString(), [] {}};
    for (auto _ : state) {
        r.page->showRichDynamicPanel("Latest news", items);
        state.PauseTiming();
        // Thumbnails arrive and the old panels go between iterations, outside the measurement.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // No event loop is entered with exec(), so processEvents leaves objects given to
        // deleteLater waiting. Asking for that event type deletes them; otherwise old panels would
        // pile up and weigh on later iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowRichDynamicPanel8Rows)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_UpdateHomeCalendarCard20Events(benchmark::State &state)
{
    Rig &r = rig();
    QList<CalendarEvent> events;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 20; ++i) {
        CalendarEvent e;
        e.title = QString("Meeting %1 with a fairly long title").arg(i);
        // Three events an hour, back to back: i = 4 starts at 09:20, and the last, i = 19, runs
        // from 14:20 to 14:40, so none overlap or pass midnight.
        e.startDate = QDateTime(today, QTime(8 + i / 3, (i % 3) * 20));
        e.endDate = e.startDate.addSecs(1200);
        events << e;
    }
    for (auto _ : state) {
        r.page->updateHomeCalendarCard(events);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateHomeCalendarCard20Events)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
