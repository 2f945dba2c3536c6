#include "diagnostics/TerminalLogFeed.h"

#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "diagnostics/TerminalView.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<LogEntry> g_lastSeen;
bool g_started = false;

bool same(const LogEntry &a, const LogEntry &b)
{
    return a.timestamp == b.timestamp && a.level == b.level && a.source == b.source && a.message == b.message;
}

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
    qsizetype first = 0;
    if (g_lastSeen) {
        // The entries after the last one taken; when it is gone (cleared or pushed out) all are new.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            if (same(entries.at(i), *g_lastSeen)) {
                first = i + 1;
                break;
            }
        }
    }
    first = std::max<qsizetype>(first, entries.size() - TerminalView::logBufferCapacity);
    QList<TerminalView::LogRecord> &buffer = TerminalView::logBuffer();
    for (qsizetype i = first; i < entries.size(); ++i) {
        const LogEntry &e = entries.at(i);
        buffer.append({e.timestamp, logLevelRawValue(e.level), e.source, e.message});
    }
    if (buffer.size() > TerminalView::logBufferCapacity)
        buffer.remove(0, buffer.size() - TerminalView::logBufferCapacity);
    if (!entries.isEmpty())
        g_lastSeen = entries.last();
}
