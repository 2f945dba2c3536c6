/*
 * Flushes C streams by hand, since _Exit() need not do so.
 */
#include "platform/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

void endProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}
