/*
 * Decides which key is the trigger and how it is shown; the key set as in use takes precedence
 * over the configured one.
 */
#include "platform/TriggerKey.h"

#include "core/Config.h"

#include <mutex>

namespace {
std::mutex g_mutex;
QString g_inUse;
} // namespace

QString TriggerKey::displayName(const QString &keysym)
{
    const QString key = keysym.trimmed();
    if (key == QLatin1String("XF86Fn"))
        return QStringLiteral("Fn");
    if (key == QLatin1String("Control_R"))
        return QStringLiteral("Right Ctrl");
    return key;
}

QString TriggerKey::chooseKeysym(const QString &configured, bool mapHasFn)
{
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    return mapHasFn ? QStringLiteral("XF86Fn") : QStringLiteral("Control_R");
}

// A blank name clears the entry, and keysymInUse() goes back to the configuration.
void TriggerKey::setInUse(const QString &keysym)
{
    std::lock_guard lock(g_mutex);
    g_inUse = keysym.trimmed();
}

QString TriggerKey::keysymInUse()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_inUse.isEmpty())
            return g_inUse;
    }
    // With false for the Fn key, a blank configuration gives Control_R, shown as "Right Ctrl".
    return chooseKeysym(Config::triggerKey(), false);
}

QString TriggerKey::name()
{
    return displayName(keysymInUse());
}
