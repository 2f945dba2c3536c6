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
