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
};

class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows the alert and returns the index of the chosen button, or -1 when it was dismissed.
    // Main thread only.
    virtual int runModal(const AlertRequest &request) = 0;

    // The layer in use; tests install a fake. nullptr restores the desktop's own.
    static Alerts &shared();
    static void setShared(Alerts *alerts);
};
