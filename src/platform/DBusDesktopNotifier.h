#pragma once

#include "platform/DesktopNotifier.h"

// org.freedesktop.Notifications on the session bus.
class DBusDesktopNotifier : public DesktopNotifier {
public:
    bool notify(const QString &title, const QString &body) override;
};
