#include "core/DeviceIdManager.h"

#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace {
void writeAtomically(const QString &path, const QString &id)
{
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(id.toUtf8());
        file.commit();
    }
}
} // namespace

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
    QDir().mkpath(current);
    const QString path = current + "/" + deviceIdFilename;
    const QString legacy = base + "/" + legacyAppSupportDir + "/" + deviceIdFilename;
    if (QFile::exists(legacy) && !QFile::exists(path))
        QFile::copy(legacy, path);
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
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QString fromFile = QString::fromUtf8(file.readAll()).trimmed();
            if (!fromFile.isEmpty()) {
                m_deviceId = fromFile;
                return;
            }
        }
        UserDefaults &defaults = UserDefaults::standard();
        QString id = defaults.stringForKey(deviceIdKey);
        if (id.isEmpty()) {
            id = makeDeviceId();
            defaults.setString(deviceIdKey, id);
        }
        writeAtomically(path, id);
        m_deviceId = id;
    });
    return m_deviceId;
}
