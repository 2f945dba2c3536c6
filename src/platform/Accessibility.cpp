#include "platform/Accessibility.h"

#include "platform/AtspiAccessibility.h"

#include <atomic>

namespace {
std::atomic<Accessibility *> installed{nullptr};
}

Accessibility &Accessibility::shared()
{
    if (Accessibility *a = installed.load())
        return *a;
    static AtspiAccessibility desktop;
    return desktop;
}

void Accessibility::setShared(Accessibility *accessibility)
{
    installed.store(accessibility);
}
