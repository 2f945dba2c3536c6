/*
 * Holds the calling thread's scheduler statistics open; thread-self is resolved at open, so later
 * reads still describe the constructing thread.
 */
#include "platform/ProcessorWait.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

ProcessorWait::ProcessorWait()
    : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
{
}

ProcessorWait::~ProcessorWait()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ProcessorWait::waitedNs() const
{
    // "<ns on a processor> <ns waiting for one> <time slices>"
    char text[96];
    const ssize_t n = m_fd < 0 ? -1 : ::pread(m_fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long long onProcessor = 0;
    unsigned long long waiting = 0;
    // Text such as "500 120 3" gives 120.
    return std::sscanf(text, "%llu %llu", &onProcessor, &waiting) == 2 ? qint64(waiting) : 0;
}
