#include "incall/RellumoService.h"

RellumoService &RellumoService::shared()
{
    static RellumoService instance;
    return instance;
}

RellumoService::~RellumoService()
{
    if (m_firstTimer)
        m_firstTimer->invalidate();
    if (m_loopTimer)
        m_loopTimer->invalidate();
}

void RellumoService::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_firstTimer = Scheduler::shared().after(2.0, [this] {
        refresh();
        m_loopTimer = Scheduler::shared().every(3.0, [this] { refresh(); });
    });
}

void RellumoService::refresh()
{
    if (onRefresh)
        onRefresh();
}
