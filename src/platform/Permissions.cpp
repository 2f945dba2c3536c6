#include "platform/Permissions.h"

#include "platform/AtspiAccessibility.h"
#include "platform/LinuxPermissions.h"

#include <atomic>

namespace {
std::atomic<Permissions *> g_override{nullptr};
}

Permissions &Permissions::shared()
{
    // The process-wide permissions ask an AT-SPI layer of their own whether the bus is enabled.
    static AtspiAccessibility accessibility;
    static LinuxPermissions desktop(accessibility);
    Permissions *p = g_override.load();
    return p ? *p : desktop;
}

void Permissions::setShared(Permissions *permissions)
{
    g_override.store(permissions);
}
