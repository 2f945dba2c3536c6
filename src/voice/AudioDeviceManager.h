#pragma once

#include "platform/AudioDevices.h"

#include <QStringList>

#include <optional>

// Finds a device by the name the preferences hold; no instances.
class AudioDeviceManager {
public:
    AudioDeviceManager() = delete;

    static QStringList allDeviceIDs();
    // Exact name first (trimmed, any letter case), then a name that contains the wanted one or is
    // contained in it; only devices with streams in the scope count.
    static std::optional<QString> findDeviceID(const QString &name, AudioDeviceScope scope);
};
