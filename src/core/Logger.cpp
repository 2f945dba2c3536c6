/*
 * Keeps a bounded list of entries and announces new ones in batches. log appends on the calling
 * thread, and the first entry of a burst sends the main thread to arm a timer; fireBatch then
 * posts one count once logging has gone quiet. The lock guards the entries and counters, while the
 * timer is left to the main thread.
 */
#include "core/Logger.h"

#include "core/Dispatch.h"
#include "core/NotificationCenter.h"

#include <mutex>

QString logLevelRawValue(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::info:
        return QStringLiteral("INFO");
    case LogLevel::warning:
        return QStringLiteral("WARN");
    case LogLevel::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

// The match is exact: "WARN" is found, "warn" and "WARNING" are not.
std::optional<LogLevel> logLevelFromRawValue(const QString &raw)
{
    for (LogLevel l : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        if (logLevelRawValue(l) == raw)
            return l;
    return std::nullopt;
}

QString LogEntry::formatted() const
{
    return "[" + timestamp.toLocalTime().toString("HH:mm:ss.zzz") + "] [" + logLevelRawValue(level) + "] [" + source
        + "] " + message;
}

Logger &Logger::shared()
{
    static Logger logger;
    return logger;
}

void Logger::log(const QString &source, LogLevel level, const QString &message)
{
    const SchedulerRef clock = Scheduler::shared();
    LogEntry entry{clock.now(), level, source, message};
    const double uptime = clock.uptime();
    bool arm;
    {
        std::unique_lock lock(m_lock);
        // Numbered under the lock, so list order and sequence agree. Timestamps are taken earlier
        // and may be slightly out of order between threads.
        entry.sequence = ++m_lastSequence;
        m_entries.append(std::move(entry));
        if (m_entries.size() > maxEntries)
            m_entries.remove(0, 1000);
        ++m_pendingNotifications;
        m_lastEntryUptime = uptime;
        // Only the call that finds the flag clear goes to the main thread, so a storm doesn't
        // flood its queue.
        arm = !m_batchArmed;
        m_batchArmed = true;
    }
    if (arm)
        Dispatch::main([this] { restartBatchTimer(); });
}

void Logger::restartBatchTimer()
{
    armBatchTimer(batchInterval);
}

void Logger::armBatchTimer(double delay)
{
    if (m_batchTimer)
        m_batchTimer->invalidate();
    m_batchTimer = Scheduler::shared().after(delay, [this] { fireBatch(); });
}

void Logger::fireBatch()
{
    int count;
    {
        std::unique_lock lock(m_lock);
        const double quiet = Scheduler::shared().uptime() - m_lastEntryUptime;
        // If the last entry came 0.10 s ago, the timer is set for the remaining 0.05 s. The tiny
        // tolerance stops a rounding error from causing another wait.
        if (quiet + 1e-9 < batchInterval) {
            lock.unlock();
            armBatchTimer(batchInterval - quiet);
            return;
        }
        count = m_pendingNotifications;
        m_pendingNotifications = 0;
        // Cleared under the same lock as the count, so a later entry arms a new batch and isn't
        // lost.
        m_batchArmed = false;
    }
    m_batchTimer.reset();
    NotificationCenter::defaultCenter().post(logEntriesBatchAdded, {{"count", count}});
}

QList<LogEntry> Logger::getEntries(const QString &filter, std::optional<LogLevel> level) const
{
    QList<LogEntry> all;
    {
        std::shared_lock lock(m_lock);
        // Filtering works on this copy, so writers aren't held up by it.
        all = m_entries;
    }
    if (filter.isEmpty() && !level)
        return all;
    QList<LogEntry> out;
    for (const LogEntry &e : all) {
        // The formatted text is tried last because it must be built; it lets a filter such as
        // "[WARN]" match.
        if (!filter.isEmpty() && !e.message.contains(filter, Qt::CaseInsensitive)
            && !e.source.contains(filter, Qt::CaseInsensitive) && !e.formatted().contains(filter, Qt::CaseInsensitive))
            continue;
        if (level && e.level != *level)
            continue;
        out.append(e);
    }
    return out;
}

void Logger::clear()
{
    {
        std::unique_lock lock(m_lock);
        m_entries.clear();
        m_pendingNotifications = 0;
    }
    Dispatch::main([this] {
        if (m_batchTimer) {
            m_batchTimer->invalidate();
            m_batchTimer.reset();
        }
        bool rearm;
        {
            // Entries logged between the clear and this block still get their notification.
            std::unique_lock lock(m_lock);
            rearm = m_pendingNotifications > 0;
            m_batchArmed = rearm;
        }
        // Posted before any new timer is armed, so observers hear of the clear before the entries
        // that followed it.
        NotificationCenter::defaultCenter().post(logsCleared);
        if (rearm)
            restartBatchTimer();
    });
}
