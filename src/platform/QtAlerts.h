#pragma once

#include "platform/Alerts.h"

// Alerts as QMessageBox dialogs.
class QtAlerts : public Alerts {
public:
    int runModal(const AlertRequest &request) override;
    int runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks) override;
};
