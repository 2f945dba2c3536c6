#pragma once

#include "core/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <shared_mutex>

enum class LogLevel { debug, info, warning, error };

QString logLevelRawValue(LogLevel level);
std::optional<LogLevel> logLevelFromRawValue(const QString &raw);

struct LogEntry {
    QDateTime timestamp;
    LogLevel level = LogLevel::info;
    QString source;
    QString message;
    // Rises by one with every entry logged in this process and is never reused, not even after a
    // clear; readers find their place by it.
    quint64 sequence = 0;

    // "[HH:mm:ss.SSS] [LEVEL] [source] message", local time.
    QString formatted() const;
};

// The process-wide in-memory log. log() is cheap and callable from any thread; observers learn of
// new entries through a debounced "logEntriesBatchAdded" notification on the main thread.
class Logger {
public:
    static inline const QString logEntriesBatchAdded = QStringLiteral("logEntriesBatchAdded");
    static inline const QString logsCleared = QStringLiteral("logsCleared");
    static inline const QString logEntryAdded = QStringLiteral("logEntryAdded");

    static constexpr int maxEntries = 5000;
    static constexpr double batchInterval = 0.15;

    static Logger &shared();

    void log(const QString &source, LogLevel level, const QString &message);
    QList<LogEntry> getEntries(const QString &filter = {}, std::optional<LogLevel> level = {}) const;
    void clear();

private:
    void restartBatchTimer();
    void fireBatch();
    void armBatchTimer(double delay);

    mutable std::shared_mutex m_lock;
    QList<LogEntry> m_entries;
    quint64 m_lastSequence = 0;
    int m_pendingNotifications = 0;
    // The debounce: a log storm arms one timer, which on firing re-arms itself for the rest of the
    // quiet period until 0.15 s have passed since the last entry.
    double m_lastEntryUptime = 0;
    bool m_batchArmed = false;
    Timer m_batchTimer; // main thread only
};
