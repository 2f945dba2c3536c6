#pragma once

#include "platform/WindowSystem.h"
#include "support/TestUtil.h"

#include <QDBusInterface>
#include <QProcess>
#include <QStringList>

// The context target application in its own process, stopped when the test ends.
class ContextTargetProcess {
public:
    ContextTargetProcess(const QString &title, const QString &text, int selectionStart, int selectionEnd,
                         const QString &applicationName = QStringLiteral("QuovellContextTarget"))
    {
        // A desktop session runs the accessibility bus before applications start, and Qt joins
        // only a bus that is already running: start it first, as the session would.
        QDBusInterface("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus").call("GetAddress");
        m_process.start(QStringLiteral(CONTEXT_TARGET_APP),
                        {title, text, QString::number(selectionStart), QString::number(selectionEnd),
                         applicationName});
        m_process.waitForStarted(5000);
    }
    ~ContextTargetProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    // Waits until its window is the active one.
    bool waitUntilFront(int timeoutMs = 30000) const
    {
        return waitUntil([&] {
            const auto front = WindowSystem::shared().frontmostApplication();
            return front && front->pid == pid();
        }, timeoutMs);
    }

private:
    QProcess m_process;
};
