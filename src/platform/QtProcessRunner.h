#pragma once

#include "platform/ProcessRunner.h"

// Runs each process on the calling thread without an event loop: posix_spawn into a process group
// of its own, then one poll() over both pipes and a pidfd of the child until the child has exited.
// The child stays unreaped until the run has decided whether its group must be killed, so the
// group id can never belong to anyone else when the signal goes out.
//
// The time-out is a Scheduler timer; when it fires it kills the whole group at once, from whatever
// thread it fires on, and the run returns with timedOut. A run on the main thread keeps the main
// event loop turning (the time-out fires there) while a helper thread waits for the child.
// Whatever the command left running in its group after it exited is killed too, so no stray
// process keeps holding the pipes. When the application object is destroyed every process still
// running is killed, so nothing holds up its exit.
class QtProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override;

    // Kills every process that any run is waiting for; those runs return at once, failed.
    static void stopAll();
    // Runs that are waiting for a process.
    static int runningCount();
};
