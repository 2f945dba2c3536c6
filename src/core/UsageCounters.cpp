/*
 * Counts usage by reading, raising and storing integers in the user defaults.
 */
#include "core/UsageCounters.h"

#include "core/UserDefaults.h"

#include <algorithm>

void UsageCounters::increment(const QString &key)
{
    increment(key, UserDefaults::standard());
}

void UsageCounters::increment(const QString &key, UserDefaults &defaults)
{
    // A stored -5 is raised to 0 first, so the new count is 1.
    defaults.setInteger(key, std::max<qint64>(0, defaults.integerForKey(key)) + 1);
}

void UsageCounters::countVoiceCommand(const QString &mode)
{
    increment(totalVoiceCommandsKey);
    if (!mode.isEmpty())
        increment(modeUsagePrefix + mode);
}
