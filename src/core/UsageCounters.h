#pragma once

#include <QString>

class UserDefaults;

// The usage counters that the terminal's stats command draws, kept as integers in the user defaults.
// Main thread only (a read and a write of the defaults).
class UsageCounters {
public:
    static inline const QString totalVoiceCommandsKey = QStringLiteral("totalVoiceCommands");
    static inline const QString totalNotesKey = QStringLiteral("totalNotes");
    static inline const QString totalResearchSessionsKey = QStringLiteral("totalResearchSessions");
    static inline const QString totalCallsKey = QStringLiteral("totalCalls");
    static inline const QString modeUsagePrefix = QStringLiteral("modeUsage_");

    // Adds one to the counter under key; a missing or negative count starts again from 0.
    static void increment(const QString &key);
    static void increment(const QString &key, UserDefaults &defaults);
    // After a completed voice request: the total and the mode's own count.
    static void countVoiceCommand(const QString &mode);
};
