#pragma once

#include "platform/Alerts.h"

#include <memory>

class QMessageBox;

// Alerts as QMessageBox dialogs. A window manager elides a long window title in a small dialog,
// so the alert's title is the dialog's bold main text and the window bar shows the program's name.
class QtAlerts : public Alerts {
public:
    int runModal(const AlertRequest &request) override;
    int runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks) override;

    // The dialog of a request, not yet shown: the title in bold, the request's text below it,
    // its checkboxes, then its buttons.
    static std::unique_ptr<QMessageBox> dialogFor(const AlertRequest &request);
    // The index of the request's button clicked in the dialog, or -1 when none was.
    static int chosenButton(QMessageBox *dialog);
    // The states of the dialog's checkboxes, in the request's order.
    static QList<bool> ticks(QMessageBox *dialog);
};
