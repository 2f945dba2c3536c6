#pragma once

#include <QtGlobal>

// How long the thread that made it has spent ready to run but waiting for a processor, read from
// the kernel's scheduler statistics: on a busy machine, the share of a hold-up that was the
// machine's and not the thread's own. Made on the thread it describes.
class ProcessorWait {
public:
    ProcessorWait();
    ~ProcessorWait();
    ProcessorWait(const ProcessorWait &) = delete;
    ProcessorWait &operator=(const ProcessorWait &) = delete;

    // Nanoseconds waited so far; 0 when the statistics cannot be read.
    qint64 waitedNs() const;

private:
    int m_fd = -1;
};
