#pragma once

#include <QDateTime>
#include <QString>

// Sends the process's standard output and error to one file per day in "Quovell/Logs" of the
// XDG data folder, deleting log files not written for more than three days.
class LogFileRedirector {
public:
    static constexpr int keepDays = 3;

    // Runs once per process; later calls do nothing.
    static void start();
    static bool isStarted();

    static QString logDirectory(); // empty when it cannot be made
    static QString dailyFileName(const QDateTime &localNow); // "yyyy-MM-dd.log"
    // Deletes "*.log" files in `directory` modified before `now` minus three calendar days, and
    // makes the folder and the files it keeps the user's alone.
    static void cleanupOldLogs(const QString &directory, const QDateTime &now);
    // Reopens descriptors 1 and 2 onto `path` for appending; false when the file cannot be opened.
    static bool redirect(const QString &path);
    // The standard error the process had before the first redirection (-1 before it): where
    // output goes when the log file cannot be written.
    static int fallbackDescriptor();
};
