/*
 * Hands out the process-wide location provider: the installed one, or else a Qt one built on first
 * need.
 */
#include "platform/LocationProvider.h"

#include "platform/QtLocationProvider.h"

#include <atomic>

namespace {
std::atomic<LocationProvider *> installed{nullptr};
}

LocationProvider &LocationProvider::shared()
{
    if (LocationProvider *p = installed.load())
        return *p;
    static QtLocationProvider desktop;
    return desktop;
}

// Takes no ownership, so the provider must outlive its use.
void LocationProvider::setShared(LocationProvider *provider)
{
    installed.store(provider);
}
