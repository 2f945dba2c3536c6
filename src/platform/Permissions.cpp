#include "platform/Permissions.h"

#include "platform/LinuxPermissions.h"

#include <atomic>

namespace {
std::atomic<Permissions *> g_override{nullptr};
}

Permissions &Permissions::shared()
{
    static LinuxPermissions desktop;
    Permissions *p = g_override.load();
    return p ? *p : desktop;
}

void Permissions::setShared(Permissions *permissions)
{
    g_override.store(permissions);
}
