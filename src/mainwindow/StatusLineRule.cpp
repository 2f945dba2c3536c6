/*
 * Arbitrates between posted lines, failures and running jobs, with display() as the single place
 * where the visible line changes. One timer serves both a delayed line and a job line due to
 * return; post() and beginJob() cancel it first, so the newest call wins. Jobs are kept in
 * starting order and the last one owns the line.
 */
#include "mainwindow/StatusLineRule.h"

#include <algorithm>

StatusLineRule::StatusLineRule(std::function<void(const Line &)> show) : m_show(std::move(show)) {}

// The timer's callback captures this, so it must not fire after destruction.
StatusLineRule::~StatusLineRule()
{
    cancelPending();
}

StatusLineRule::Kind StatusLineRule::kindOf(const QString &text)
{
    if (text.startsWith(QStringLiteral("❌")) || text.startsWith(QStringLiteral("⚠️")))
        return Kind::failure;
    if (text.startsWith(QLatin1String("Ready")) || text.startsWith(QLatin1String("Hold ")))
        return Kind::idle;
    if (text.startsWith(QStringLiteral("✅")))
        return Kind::done;
    // Any text without a known prefix is progress, which shows at once, even over a fresh failure.
    return Kind::progress;
}

void StatusLineRule::post(const QString &text, const QColor &color)
{
    cancelPending();
    const Line line{text, color};
    const Kind kind = kindOf(text);
    if (kind == Kind::progress) {
        display(line, kind);
        return;
    }
    if (kind == Kind::failure) {
        display(line, kind);
        if (currentJob())
            m_pending = Scheduler::shared().after(transientHold, [this] {
                // Looked up again when the timer fires, since the job may have ended or another
                // begun in the meantime.
                if (const Job *job = currentJob())
                    display(job->line, Kind::progress);
            });
        return;
    }
    // Holds the line by value and finds the job when it runs, so a "Ready" that waited behind a
    // failure gives way to whichever job is running by then.
    const auto apply = [this, line, kind] {
        const Job *job = currentJob();
        if (kind == Kind::idle && job) {
            display(job->line, Kind::progress);
            return;
        }
        display(line, kind);
        if (job)
            m_pending = Scheduler::shared().after(transientHold, [this] {
                if (const Job *running = currentJob())
                    display(running->line, Kind::progress);
            });
    };
    // With no failure on screen the full hold counts as served, so the line applies at once. A
    // failure at uptime 10.0 and a "✅" at 11.2 give 1.2 s shown and a wait of 1.8 s; a running
    // job's line then returns at 16.0.
    const double shownFor = m_failureAt < 0 ? failureHold : Scheduler::shared().uptime() - m_failureAt;
    if (shownFor >= failureHold) {
        apply();
        return;
    }
    m_pending = Scheduler::shared().after(failureHold - shownFor, apply);
}

void StatusLineRule::beginJob(const QString &job, const QString &text, const QColor &color)
{
    cancelPending();
    // Removing before appending keeps names unique and makes a restarted job the current one.
    m_jobs.removeIf([&job](const Job &j) { return j.name == job; });
    m_jobs.append({job, {text, color}});
    display(m_jobs.last().line, Kind::progress);
}

void StatusLineRule::endJob(const QString &job)
{
    const auto it = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [&job](const Job &j) { return j.name == job; });
    if (it == m_jobs.cend())
        return;
    // Copied because erase() invalidates the iterator. If no other job runs, the ended job's line
    // stays on screen until something else is written.
    const Line line = it->line;
    m_jobs.erase(it);
    // Another job still running takes the line back from the one that ended.
    if (m_shown == line)
        if (const Job *other = currentJob()) {
            // A line still waiting would otherwise replace the other job's line later.
            cancelPending();
            display(other->line, Kind::progress);
        }
}

// Runs on the main thread, as every member: a scan of the few running jobs; nothing waits.
bool StatusLineRule::isJobRunning(const QString &job) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&job](const Job &j) { return j.name == job; });
}

void StatusLineRule::display(const Line &line, Kind kind)
{
    // Stored before the callback runs, so shown() is already up to date inside it.
    m_shown = line;
    // Any line that is not a failure ends the hold. Job lines are passed as progress whatever
    // their prefix, so they never start one.
    m_failureAt = kind == Kind::failure ? Scheduler::shared().uptime() : -1;
    if (m_show)
        m_show(line);
}

void StatusLineRule::cancelPending()
{
    if (m_pending)
        m_pending->invalidate();
    m_pending.reset();
}

// The pointer is valid only until m_jobs next changes, so callers use it at once and do not store
// it.
const StatusLineRule::Job *StatusLineRule::currentJob() const
{
    return m_jobs.isEmpty() ? nullptr : &m_jobs.last();
}
