/*
 * Picks the alert layer callers get, and supplies the plain fallback for checkbox alerts.
 */
#include "platform/Alerts.h"

#include "platform/QtAlerts.h"

#include <atomic>

namespace {
// Not owned: whoever installs it keeps it alive.
std::atomic<Alerts *> g_override{nullptr};
}

Alerts &Alerts::shared()
{
    static QtAlerts desktop;
    Alerts *a = g_override.load();
    return a ? *a : desktop;
}

void Alerts::setShared(Alerts *alerts)
{
    g_override.store(alerts);
}

int Alerts::runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks)
{
    // Two titles give two false entries, even when dismissed.
    if (ticks)
        *ticks = QList<bool>(request.checkboxes.size(), false);
    return runModal(request);
}
