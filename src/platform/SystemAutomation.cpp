#include "platform/SystemAutomation.h"

#include "platform/LinuxSystemAutomation.h"

#include <atomic>

namespace {
std::atomic<SystemAutomation *> g_override{nullptr};
}

QString SystemAutomation::escapeStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

SystemAutomation &SystemAutomation::shared()
{
    static LinuxSystemAutomation system;
    SystemAutomation *s = g_override.load();
    return s ? *s : system;
}

void SystemAutomation::setShared(SystemAutomation *automation)
{
    g_override.store(automation);
}
