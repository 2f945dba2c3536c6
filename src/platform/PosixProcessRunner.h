#pragma once

#include "platform/ProcessRunner.h"

// Runs each process on the calling thread without an event loop: posix_spawn into a process group
// of its own, then one poll() over both pipes and a pidfd of the child until the child has exited.
// The child stays unreaped until the run has decided whether its group must be killed, so the
// group id can never belong to anyone else when the signal goes out.
//
// The time-out is a Scheduler timer; when it fires it kills the whole group at once, from whatever
// thread it fires on, and the run returns with timedOut. Runs never happen on the main thread (a
// debug build asserts it). Whatever the command left running in its group after it exited is
// killed too, so no stray process keeps holding the pipes. At shutDown(), and at the latest when the
// application object is destroyed, every process still running is killed and no new one starts.
class PosixProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override;
    bool startDetached(const ProcessRequest &request) override;

    // The application is quitting: kills every process of every run and refuses new runs.
    static void shutDown();

    // Kills every process that any run is waiting for; those runs return at once, failed.
    static void stopAll();
    // Runs that are waiting for a process.
    static int runningCount();
};
