/*
 * Copies log entries into the terminal's buffer, each at most once: g_lastSeen holds the last
 * sequence number taken, and catchUp appends what lies beyond it. start catches up once and then
 * again on each batch notification; calling it a second time does nothing.
 */
#include "diagnostics/TerminalLogFeed.h"

#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "diagnostics/TerminalView.h"

#include <algorithm>

namespace {

// The sequence number of the last entry taken; 0 before the first.
quint64 g_lastSeen = 0;
bool g_started = false;

} // namespace

void TerminalLogFeed::start()
{
    if (g_started)
        return;
    g_started = true;
    catchUp();
    NotificationCenter::defaultCenter().addObserver(Logger::logEntriesBatchAdded, [](const Notification &) { catchUp(); });
}

void TerminalLogFeed::catchUp()
{
    const QList<LogEntry> entries = Logger::shared().getEntries();
    // Entries are kept in the order of their sequence numbers.
    const auto next = std::partition_point(
        entries.cbegin(), entries.cend(), [](const LogEntry &e) { return e.sequence <= g_lastSeen; });
    qsizetype first = next - entries.cbegin();
    // Entries that the trimming below would remove again are not copied at all: with a capacity of
    // 500 and 1200 new entries, first moves from 0 to 700.
    first = std::max<qsizetype>(first, entries.size() - TerminalView::logBufferCapacity);
    QList<TerminalView::LogRecord> &buffer = TerminalView::logBuffer();
    for (qsizetype i = first; i < entries.size(); ++i) {
        const LogEntry &e = entries.at(i);
        buffer.append({e.timestamp, logLevelRawValue(e.level), e.source, e.message});
    }
    if (buffer.size() > TerminalView::logBufferCapacity)
        buffer.remove(0, buffer.size() - TerminalView::logBufferCapacity);
    if (!entries.isEmpty())
        g_lastSeen = entries.last().sequence;
}
