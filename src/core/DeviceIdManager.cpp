#include "core/DeviceIdManager.h"

#include "core/PrivateStorage.h"
#include "core/StoredFile.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>


DeviceIdManager &DeviceIdManager::shared()
{
    static DeviceIdManager manager;
    return manager;
}

DeviceIdManager::DeviceIdManager(QString dataDirectory)
    : m_dataDirectory(std::move(dataDirectory))
{
}

QString DeviceIdManager::fileLocation() const
{
    const QString base = m_dataDirectory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        : m_dataDirectory;
    if (base.isEmpty())
        return {};
    const QString current = base + "/" + appSupportDir;
    PrivateStorage::makeFolder(current);
    const QString path = current + "/" + deviceIdFilename;
    const QString legacy = base + "/" + legacyAppSupportDir + "/" + deviceIdFilename;
    if (QFile::exists(legacy) && !QFile::exists(path)) {
        // The older release's file is read for its copy: the user's alone as well.
        PrivateStorage::keepPrivate(legacy);
        QFile::copy(legacy, path);
    }
    return path;
}

QString DeviceIdManager::makeDeviceId()
{
    return QStringLiteral("device_") + QUuid::createUuid().toString(QUuid::Id128).toLower().left(16);
}

bool DeviceIdManager::isValidDeviceId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^device_[0-9a-f]{16}$"));
    return pattern.match(id).hasMatch();
}

QString DeviceIdManager::deviceId()
{
    std::call_once(m_once, [this] {
        const QString path = fileLocation();
        if (!path.isEmpty()) {
            const StoredFile::ReadResult stored = StoredFile::read(path, StoredFile::deviceIdLimit,
                [](const QByteArray &bytes) { return isValidDeviceId(QString::fromUtf8(bytes).trimmed()); });
            if (stored.outcome == StoredFile::Outcome::read) {
                // Written by an earlier release with the umask's mode, or copied from its folder.
                PrivateStorage::keepPrivate(path);
                m_deviceId = QString::fromUtf8(stored.bytes).trimmed();
                return;
            }
        }
        UserDefaults &defaults = UserDefaults::standard();
        // Only a well-formed text counts: a number or other value stored under the key does not.
        QString id;
        if (defaults.typeOf(deviceIdKey) == UserDefaults::Type::String)
            id = defaults.stringForKey(deviceIdKey);
        if (!isValidDeviceId(id)) {
            id = makeDeviceId();
            defaults.setString(deviceIdKey, id);
        }
        // A damaged file that could not be moved aside stays as it is; the identifier still holds.
        if (!path.isEmpty() && !QFileInfo::exists(path))
            StoredFile::write(path, id.toUtf8());
        m_deviceId = id;
    });
    return m_deviceId;
}
