#pragma once

#include "core/Scheduler.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

// Decides what the status line shows when several callers write to it.
// - A failure ("❌ …", "⚠️ …") shows at once and stays readable: a transient line (one starting
//   with "Ready", "Hold <key>" or "✅") that comes less than failureHold seconds later waits until
//   then; a newer line of any other kind replaces both at once.
// - A running job keeps its line: an idle line ("Ready …", "Hold <key> …") shows the job's line
//   instead, and after a "✅" line or a failure the job's line comes back transientHold seconds
//   later unless something else was written meanwhile.
// Main thread only; time comes from the shared scheduler.
class StatusLineRule {
public:
    struct Line {
        QString text;
        QColor color;
        bool operator==(const Line &) const = default;
    };
    enum class Kind { progress, failure, idle, done };

    static constexpr double failureHold = 3.0;
    static constexpr double transientHold = 3.0;

    // show runs each time the visible line changes.
    explicit StatusLineRule(std::function<void(const Line &)> show);
    ~StatusLineRule();

    static Kind kindOf(const QString &text);

    // A line from any caller.
    void post(const QString &text, const QColor &color);
    // A job starts (or changes its line); its line shows at once.
    void beginJob(const QString &job, const QString &text, const QColor &color);
    // The job has ended; its line is no longer brought back.
    void endJob(const QString &job);
    bool isJobRunning(const QString &job) const;

    Line shown() const { return m_shown; }

private:
    struct Job {
        QString name;
        Line line;
    };
    void display(const Line &line, Kind kind);
    void cancelPending();
    const Job *currentJob() const;

    std::function<void(const Line &)> m_show;
    Line m_shown;
    QList<Job> m_jobs;
    // Uptime when the failure on screen was shown; negative when none is.
    double m_failureAt = -1;
    Timer m_pending;
};
