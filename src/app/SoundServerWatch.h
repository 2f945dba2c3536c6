#pragma once

#include "core/Scheduler.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class AppWindows;
class LaunchChecks;

// A sound server that does not answer at launch is a failure to report and recover from: the
// status line says why, in place of its "Ready" lines, until a check finds the server back (one
// every checkInterval seconds) or a recording starts; then it says `readyText` again. Main thread.
class SoundServerWatch {
public:
    static constexpr double checkInterval = 2.0;
    static inline const QString job = QStringLiteral("soundServer");

    SoundServerWatch(LaunchChecks &checks, AppWindows &windows, std::function<QString()> readyText);
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch &) = delete;
    SoundServerWatch &operator=(const SoundServerWatch &) = delete;

    // The server did not answer, for this reason (readable).
    void serverUnavailable(const QString &reason);
    // A recording could not start because the server did not answer: its failure line stays, in
    // place of "Ready" lines, until the server is found back.
    void recordingFailed(const QString &reason);
    // The server answers again; with sayReady the status line says so.
    void serverAvailable(bool sayReady = true);
    bool isWatching() const { return m_watching; }

private:
    void scheduleCheck();
    QColor lineColor() const;

    LaunchChecks &m_checks;
    AppWindows &m_windows;
    std::function<QString()> m_readyText;
    bool m_watching = false;
    QString m_reason;
    QString m_linePrefix;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Timer m_next;
    // Answers of checks asked before the watch ended are for nobody.
    quint64 m_round = 0;
};
