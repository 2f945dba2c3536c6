#include "support/FakeKeyTap.h"

bool FakeKeyTap::install()
{
    ++installCalls;
    if (failInstall)
        return false;
    m_installed = true;
    m_enabled = true;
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
