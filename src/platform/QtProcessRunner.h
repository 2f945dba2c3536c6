#pragma once

#include "platform/ProcessRunner.h"

// Runs processes with QProcess in a local event loop of the calling thread, so both pipes are read
// while the process runs. Each process leads its own process group, which the time-out kills whole
// (a hung command's own children included). The time-out runs on the shared Scheduler.
class QtProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) override;
};
