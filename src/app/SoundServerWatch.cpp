/*
 * Keeps a sound server failure on the status line and has LaunchChecks look again after
 * checkInterval until it reports no problem. A failure opens the watch and starts one chain of
 * timed checks; each answer either closes the watch or updates the line and sets the next timer.
 */
#include "app/SoundServerWatch.h"

#include "app/AppWindows.h"
#include "app/LaunchChecks.h"
#include "design/DesignColors.h"


SoundServerWatch::SoundServerWatch(LaunchChecks &checks, AppWindows &windows, std::function<QString()> readyText)
    : m_checks(checks)
    , m_windows(windows)
    , m_readyText(std::move(readyText))
{
}

SoundServerWatch::~SoundServerWatch()
{
    if (m_next)
        m_next->invalidate();
}

void SoundServerWatch::serverUnavailable(const QString &reason)
{
    // The prefix is set only when a watch opens, so a check that brings a new reason keeps the ❌
    // of a failed recording.
    if (!m_watching)
        m_linePrefix = QStringLiteral("⚠️ ");
    // The same line again would take the place of a failure shown meanwhile.
    if (!m_watching || reason != m_reason)
        m_windows.beginStatusJob(job, m_linePrefix + reason, lineColor());
    m_reason = reason;
    if (m_watching)
        return;
    m_watching = true;
    scheduleCheck();
}

void SoundServerWatch::recordingFailed(const QString &reason)
{
    m_linePrefix = QStringLiteral("❌ Recording failed: ");
    m_reason = reason;
    m_windows.beginStatusJob(job, m_linePrefix + reason, lineColor());
    // An open watch already has its chain of checks; a second call to scheduleCheck would run two
    // side by side.
    if (m_watching)
        return;
    m_watching = true;
    scheduleCheck();
}

QColor SoundServerWatch::lineColor() const
{
    return m_linePrefix.startsWith(QStringLiteral("❌")) ? DesignColors::red() : DesignColors::orange();
}

void SoundServerWatch::serverAvailable(bool sayReady)
{
    if (!m_watching)
        return;
    m_watching = false;
    // A check already asked still holds the old number, so its late answer is dropped even if a
    // new watch has begun.
    ++m_round;
    if (m_next)
        m_next->invalidate();
    m_next.reset();
    m_windows.endStatusJob(job);
    if (sayReady)
        m_windows.updateStatus(m_readyText(), DesignColors::primary());
}

void SoundServerWatch::scheduleCheck()
{
    const quint64 round = m_round;
    // The check answers later; the watch may be gone by then.
    std::weak_ptr<bool> alive = m_alive;
    m_next = Scheduler::shared().after(checkInterval, [this, round, alive] {
        if (alive.expired())
            return;
        m_checks.checkSoundServer([this, round, alive](const QString &problem) {
            if (alive.expired() || round != m_round || !m_watching)
                return;
            if (problem.isEmpty()) {
                serverAvailable();
                return;
            }
            // The watch is open here, so serverUnavailable returns before it schedules anything;
            // the next check must be set below.
            serverUnavailable(problem);
            scheduleCheck();
        });
    });
}
