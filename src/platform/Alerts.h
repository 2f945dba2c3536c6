#pragma once

#include <QString>
#include <QStringList>

// A modal question or notice with a few buttons.
struct AlertRequest {
    enum class Style { informational, warning, critical };
    QString title;
    QString text;
    QStringList buttons{QStringLiteral("OK")};
    Style style = Style::informational;
    // Titles of checkboxes shown in the alert, in order, all unticked at first.
    QStringList checkboxes{};
};

class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows the alert and returns the index of the chosen button, or -1 when it was dismissed.
    // Main thread only.
    virtual int runModal(const AlertRequest &request) = 0;
    // The same with the request's checkboxes; their final states go to *ticks (one per title).
    // Without its own form an alert shows no checkboxes and reports them unticked.
    virtual int runModalWithCheckboxes(const AlertRequest &request, QList<bool> *ticks);

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static Alerts &shared();
    static void setShared(Alerts *alerts);
};
