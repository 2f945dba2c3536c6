// The hour grid of a busy week: setDays and the layout pass that builds every pill and block, for
// seven days holding 300 events (timed ones of 15 to 120 minutes, overlapping, and some all-day).
#include "calendar/CalendarEvent.h"
#include "calendar/CalendarTimeGridView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {
// Builds the same 300 events on every call, since each field derives from the index alone: i = 1
// gives Tuesday 14:13 to 14:39.
QList<CalendarEvent> weekOfEvents(const QDate &monday)
{
    QList<CalendarEvent> events;
    for (int i = 0; i < 300; ++i) {
        CalendarEvent e;
        e.id = QString("e%1").arg(i);
        e.title = QString("Meeting number %1 with a longer title").arg(i);
        // Hours run from 7 to 18, so even a 120-minute event starting at 18:59 ends before
        // midnight and stays within its day.
        const QDateTime start(monday.addDays(i % 7), QTime(7 + (i * 7) % 12, (i * 13) % 60));
        e.isAllDay = i % 25 == 0;
        e.startDate = e.isAllDay ? start.date().startOfDay() : start;
        // An all-day event ends at the next day's midnight; timed lengths are 15 + 0..105 minutes.
        e.endDate = e.isAllDay ? start.date().addDays(1).startOfDay() : start.addSecs(60 * (15 + (i * 11) % 106));
        e.color = QColor::fromHsv((i * 37) % 360, 180, 220);
        events << e;
    }
    // Stable, so events with equal starts keep their index order; all-day ones, starting at
    // midnight, lead their day.
    std::stable_sort(events.begin(), events.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.startDate < b.startDate; });
    return events;
}

void BM_WeekGridLayout(benchmark::State &state)
{
    const QDate monday(2026, 3, 2);
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i)
        days << monday.addDays(i).startOfDay();
    const QList<CalendarEvent> events = weekOfEvents(monday);
    // One grid serves all iterations, so its construction is not timed.
    CalendarTimeGridView grid(QRect(0, 0, 900, 900));
    for (auto _ : state) {
        grid.setDays(days, events, 1200);
        grid.layoutIfNeeded();
        benchmark::DoNotOptimize(grid.size());
    }
    state.counters["blocks"] = double(grid.children().size());
}
BENCHMARK(BM_WeekGridLayout)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
