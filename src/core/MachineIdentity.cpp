/*
 * Reads this machine's identifier from a file on first demand, keeps it for later calls, and
 * compares it with the one stored in the user defaults.
 */
#include "core/MachineIdentity.h"

#include "core/UserDefaults.h"

#include <QFile>
#include <QSysInfo>

MachineIdentity &MachineIdentity::shared()
{
    static MachineIdentity identity;
    return identity;
}

MachineIdentity::MachineIdentity(QString machineIdPath)
    : m_path(std::move(machineIdPath))
{
}

QString MachineIdentity::machineId()
{
    std::call_once(m_once, [this] {
        QFile file(m_path);
        QString id;
        if (file.open(QIODevice::ReadOnly))
            id = QString::fromUtf8(file.read(256)).trimmed();
        m_machineId = id.isEmpty() ? QStringLiteral("unknown-") + QSysInfo::machineHostName() : id;
    });
    return m_machineId;
}

bool MachineIdentity::isSetupMachineMatch()
{
    const QString stored = UserDefaults::standard().stringForKey(setupMachineKey);
    // The emptiness test comes first, so without a stored value the answer is false and the file
    // is not read.
    return !stored.isEmpty() && stored == machineId();
}
