#pragma once

#include <QString>

// A plain desktop notification (title, body, default sound) with no actions.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual bool notify(const QString &title, const QString &body) = 0;

    // Body text for servers that read markup: & < > become entities.
    static QString escapeBody(const QString &body);

    static DesktopNotifier &shared();
    // Replaces the shared instance (tests); nullptr restores the desktop one.
    static void setShared(DesktopNotifier *notifier);
};
