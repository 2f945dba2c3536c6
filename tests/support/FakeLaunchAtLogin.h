#pragma once

#include "platform/LaunchAtLogin.h"

#include <QList>

// Launch at login in memory; every change is recorded and can be told to fail. Installs itself as
// the shared instance for its lifetime.
class FakeLaunchAtLogin : public LaunchAtLogin {
public:
    FakeLaunchAtLogin();
    ~FakeLaunchAtLogin() override;

    bool isEnabled() override { return enabled; }
    bool setEnabled(bool enabled, QString *error = nullptr) override;

    bool enabled = false;
    // When set, changes fail with this reason.
    QString failure;
    QList<bool> changes;
};
