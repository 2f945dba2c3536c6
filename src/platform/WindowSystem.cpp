#include "platform/WindowSystem.h"

#include "platform/X11WindowSystem.h"

#include <atomic>

namespace {
std::atomic<WindowSystem *> installed{nullptr};
}

WindowSystem &WindowSystem::shared()
{
    if (WindowSystem *w = installed.load())
        return *w;
    static X11WindowSystem desktop;
    return desktop;
}

void WindowSystem::setShared(WindowSystem *windowSystem)
{
    installed.store(windowSystem);
}
