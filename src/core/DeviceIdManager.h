#pragma once

#include <QString>

#include <mutex>

// The device identifier ("device_" and 16 lowercase hex digits) by which the backend knows this
// installation. Made once, kept in "device_id.txt" in the data folder "com.quovell.quovell" and
// in the user defaults; the file wins. A stored identifier that is not well formed is not used: a
// damaged file is set aside and replaced.
class DeviceIdManager {
public:
    static inline const QString deviceIdKey = QStringLiteral("com.quovell.vesk.device_id");
    static inline const QString deviceIdFilename = QStringLiteral("device_id.txt");
    static inline const QString appSupportDir = QStringLiteral("com.quovell.quovell");
    static inline const QString legacyAppSupportDir = QStringLiteral("com.quovell.vesk");

    static DeviceIdManager &shared();
    // dataDirectory: the folder holding appSupportDir; empty means the XDG data folder.
    explicit DeviceIdManager(QString dataDirectory = {});

    // Computed on first use, once even when first uses overlap.
    QString deviceId();
    static bool isValidDeviceId(const QString &id);

private:
    QString fileLocation() const;
    static QString makeDeviceId();

    QString m_dataDirectory;
    std::once_flag m_once;
    QString m_deviceId;
};
