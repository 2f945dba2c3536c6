/*
 * Passes scripted key transitions to onTriggerChanged and publishes the keysym while installed.
 */
#include "support/FakeKeyTap.h"

#include "platform/TriggerKey.h"

FakeKeyTap::~FakeKeyTap()
{
    if (m_installed)
        TriggerKey::setInUse(QString());
}

bool FakeKeyTap::install()
{
    ++installCalls;
    if (failInstall)
        return false;
    m_installed = true;
    m_enabled = true;
    TriggerKey::setInUse(keysym);
    return true;
}

void FakeKeyTap::setEnabled(bool enabled)
{
    ++setEnabledCalls;
    // Enabling before install() has no effect; a successful install() enables the tap itself.
    m_enabled = enabled && m_installed;
}

void FakeKeyTap::press(quint32 time)
{
    deliver(true, time);
}

void FakeKeyTap::release(quint32 time)
{
    deliver(false, time);
}

void FakeKeyTap::deliver(bool down, quint32 time)
{
    if (m_installed && m_enabled && onTriggerChanged)
        onTriggerChanged(down, time);
}
