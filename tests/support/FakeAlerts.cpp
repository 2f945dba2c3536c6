/*
 * Ties the script to the shared Alerts instance: constructing it installs the fake, destroying it
 * leaves none, and both modal calls draw from the same queues.
 */
#include "support/FakeAlerts.h"

FakeAlerts::FakeAlerts()
{
    Alerts::setShared(this);
}

FakeAlerts::~FakeAlerts()
{
    Alerts::setShared(nullptr);
}

int FakeAlerts::runModal(const AlertRequest &request)
{
    shown << request;
    return answers.isEmpty() ? 0 : answers.takeFirst();
}

int FakeAlerts::runModalWithCheckboxes(const AlertRequest &request, QList<bool> *out)
{
    QList<bool> scripted = ticks.isEmpty() ? QList<bool>() : ticks.takeFirst();
    // Pads with unticked or cuts to the request's checkbox count: one tick for three boxes gives
    // true, false, false.
    scripted.resize(request.checkboxes.size(), false);
    if (out)
        *out = scripted;
    return runModal(request);
}
