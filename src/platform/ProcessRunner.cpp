/*
 * Supplies the process-wide runner and passes a cancel on to a run's handler. Flag and handler
 * share one mutex, so a cancel that comes before setHandler() still takes effect.
 */
#include "platform/ProcessRunner.h"

#include "platform/PosixProcessRunner.h"

#include <atomic>

namespace {
std::atomic<ProcessRunner *> g_override{nullptr};
}

ProcessRunner &ProcessRunner::shared()
{
    if (ProcessRunner *r = g_override.load())
        return *r;
    static PosixProcessRunner runner;
    return runner;
}

void ProcessRunner::setShared(ProcessRunner *runner)
{
    g_override.store(runner);
}

void ProcessCancellation::cancel()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        // Called from a copy outside the lock, it may still run after clearHandler() returns, so
        // it must own what it uses.
        handler = m_handler;
    }
    if (handler)
        handler();
}

bool ProcessCancellation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void ProcessCancellation::setHandler(std::function<void()> handler)
{
    bool now;
    {
        std::lock_guard lock(m_mutex);
        m_handler = handler;
        now = m_cancelled;
    }
    if (now && handler)
        handler();
}

void ProcessCancellation::clearHandler()
{
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
}
