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
