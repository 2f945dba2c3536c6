#pragma once

#include "platform/Alerts.h"

#include <QList>

// Records every alert and answers with scripted button indexes (first in, first out; 0 when the
// script is empty). Installs itself as the shared instance for its lifetime.
class FakeAlerts : public Alerts {
public:
    FakeAlerts();
    ~FakeAlerts() override;

    int runModal(const AlertRequest &request) override;
    // Ticks come from `ticks` (first in, first out; none ticked when it is empty).
    int runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks) override;

    QList<AlertRequest> shown;
    QList<int> answers;
    QList<QList<bool>> ticks;
};
