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
    m_enabled = enabled && m_installed;
}

void FakeKeyTap::press()
{
    deliver(true);
}

void FakeKeyTap::release()
{
    deliver(false);
}

void FakeKeyTap::deliver(bool down)
{
    if (m_installed && m_enabled && onTriggerChanged)
        onTriggerChanged(down);
}
