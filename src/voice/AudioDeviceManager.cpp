/*
 * Looks devices up in the shared device list on every call and caches nothing, so the order of
 * that list decides between several matches.
 */
#include "voice/AudioDeviceManager.h"

QStringList AudioDeviceManager::allDeviceIDs()
{
    QStringList ids;
    for (const AudioDeviceInfo &d : AudioDevices::shared().devices())
        ids << d.id;
    return ids;
}

std::optional<QString> AudioDeviceManager::findDeviceID(const QString &name, AudioDeviceScope scope)
{
    const QString wanted = name.trimmed().toLower();
    // An empty name is contained in every device name and would match the first device in the
    // second pass.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const AudioDeviceInfo &d : AudioDevices::shared().devices())
        if (d.hasStreams(scope) && d.name.toLower() == wanted)
            return d.id;
    // The second pass reads the list afresh, as devices may have come and gone.
    for (const AudioDeviceInfo &d : AudioDevices::shared().devices()) {
        if (!d.hasStreams(scope))
            continue;
        const QString lower = d.name.toLower();
        if (lower.isEmpty())
            continue;
        // Wanted "usb" finds "USB Mic", and wanted "usb mic (2)" finds it too.
        if (lower.contains(wanted) || wanted.contains(lower))
            return d.id;
    }
    return std::nullopt;
}
