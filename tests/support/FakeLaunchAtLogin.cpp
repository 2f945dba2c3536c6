/*
 * Logs each requested value before looking at `failure`, so a refused change appears in `changes`
 * while `enabled` keeps its value.
 */
#include "support/FakeLaunchAtLogin.h"

FakeLaunchAtLogin::FakeLaunchAtLogin()
{
    LaunchAtLogin::setShared(this);
}

FakeLaunchAtLogin::~FakeLaunchAtLogin()
{
    LaunchAtLogin::setShared(nullptr);
}

bool FakeLaunchAtLogin::setEnabled(bool on, QString *error)
{
    changes << on;
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    enabled = on;
    return true;
}
