/*
 * Hands out one process-wide login-start layer: the installed override if there is one, else an
 * XDG implementation built on first use.
 */
#include "platform/LaunchAtLogin.h"

#include "platform/XdgLaunchAtLogin.h"

#include <atomic>

namespace {
std::atomic<LaunchAtLogin *> g_override{nullptr};
}

LaunchAtLogin &LaunchAtLogin::shared()
{
    static XdgLaunchAtLogin desktop;
    LaunchAtLogin *l = g_override.load();
    return l ? *l : desktop;
}

void LaunchAtLogin::setShared(LaunchAtLogin *launchAtLogin)
{
    g_override.store(launchAtLogin);
}
