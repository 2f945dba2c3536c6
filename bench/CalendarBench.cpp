// The local half of a week's calendar fetch: 50 calendars holding 5,000 events, 500 of them weekly
// repeating, stored one .ics file per event (a synchronised folder) or one file per calendar (an
// export). Measured on the store directly, and through CalendarService
// with the longest pause of the main loop while the fetch runs.
#include "calendar/CalendarService.h"
#include "platform/LibicalCalendarStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {
constexpr int kCalendars = 50;
constexpr int kEventsPerCalendar = 100;
constexpr int kRecurringPerCalendar = 10;

const QDateTime kWeekStart(QDate(2026, 3, 2), QTime(0, 0), Qt::LocalTime);

QString eventText(int c, int i)
{
    const bool recurring = i < kRecurringPerCalendar;
    // One-off events spread over a year around the week; repeating ones began last year.
    const QDateTime start = recurring ? kWeekStart.addDays(-300 + i).addSecs(3600 * (8 + i % 9))
                                      : kWeekStart.addDays((i * 7) % 365 - 180).addSecs(3600 * (8 + i % 10));
    const QString stamp = start.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    const QString end = start.addSecs(3600).toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    return "BEGIN:VEVENT\r\nUID:ev-" + QString::number(c) + "-" + QString::number(i) +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp + "\r\nDTEND:" + end + "\r\nSUMMARY:Event " +
           QString::number(i) + "\r\nLOCATION:Room " + QString::number(i % 12) +
           "\r\nDESCRIPTION:Some notes about the meeting\r\n" + (recurring ? "RRULE:FREQ=WEEKLY\r\n" : "") +
           "END:VEVENT\r\n";
}

QString calendarText(int c, const QString &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nNAME:Calendar " + QString::number(c) +
           "\r\nCOLOR:#3366cc\r\n" + events + "END:VCALENDAR\r\n";
}

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

// perEvent: one file per event, else one per calendar.
QString folder(bool perEvent)
{
    static QTemporaryDir dirs[2];
    QTemporaryDir &dir = dirs[perEvent ? 1 : 0];
    static bool filled[2] = {false, false};
    if (filled[perEvent ? 1 : 0])
        return dir.path();
    filled[perEvent ? 1 : 0] = true;
    for (int c = 0; c < kCalendars; ++c) {
        const QString calendar = dir.path() + QStringLiteral("/cal%1").arg(c, 2, 10, QChar('0'));
        QDir().mkpath(calendar);
        QString all;
        for (int i = 0; i < kEventsPerCalendar; ++i) {
            if (perEvent)
                writeFile(calendar + QStringLiteral("/event%1.ics").arg(i, 3, 10, QChar('0')), calendarText(c, eventText(c, i)));
            else
                all += eventText(c, i);
        }
        if (!perEvent)
            writeFile(calendar + "/calendar.ics", calendarText(c, all));
    }
    return dir.path();
}

// Every file read and parsed anew (the first fetch after start).
void BM_StoreWeekCold(benchmark::State &state)
{
    const QString root = folder(state.range(0));
    qsizetype count = 0;
    for (auto _ : state) {
        LibicalCalendarStore store(root);
        count = store.events(kWeekStart, kWeekStart.addDays(7), store.calendars()).size();
    }
    state.counters["events"] = double(count);
}

// Unchanged files reused from the previous fetch.
void BM_StoreWeekWarm(benchmark::State &state)
{
    LibicalCalendarStore store(folder(state.range(0)));
    store.events(kWeekStart, kWeekStart.addDays(7), store.calendars());
    qsizetype count = 0;
    for (auto _ : state)
        count = store.events(kWeekStart, kWeekStart.addDays(7), store.calendars()).size();
    state.counters["events"] = double(count);
}

class BenchStore : public LibicalCalendarStore {
public:
    using LibicalCalendarStore::LibicalCalendarStore;
    int authorizationStatus() override { return 3; }
};

// The service's whole local half (cold, then warm), from the call to the completion on the main
// thread, with the longest pause of a 1 ms main-loop timer meanwhile.
void BM_ServiceWeek(benchmark::State &state)
{
    BenchStore store(folder(state.range(0)));
    CalendarService service(store);
    service.hasCalendarAccess = true;
    double longestPauseMs = 0;
    qsizetype count = 0;
    for (auto _ : state) {
        bool done = false;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestPauseMs = std::max(longestPauseMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        service.fetchEvents(kWeekStart, kWeekStart.addDays(7), [&](const QList<CalendarEvent> &events) {
            count = events.size();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    state.counters["events"] = double(count);
    state.counters["main_loop_longest_pause_ms"] = longestPauseMs;
}
} // namespace

// Argument: 1 for one file per event, 0 for one file per calendar.
BENCHMARK(BM_StoreWeekCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreWeekWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceWeek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
