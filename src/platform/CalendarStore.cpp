/*
 * Hands out the store given to setShared(), which the caller keeps owning, or else one built-in
 * LibicalCalendarStore.
 */
#include "platform/CalendarStore.h"

#include "platform/LibicalCalendarStore.h"

#include <atomic>

namespace {
std::atomic<CalendarStore *> g_override{nullptr};
}

CalendarStore &CalendarStore::shared()
{
    static LibicalCalendarStore desktop;
    CalendarStore *s = g_override.load();
    return s ? *s : desktop;
}

void CalendarStore::setShared(CalendarStore *store)
{
    g_override.store(store);
}
