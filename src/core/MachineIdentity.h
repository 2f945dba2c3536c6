#pragma once

#include <QString>

#include <mutex>

// This machine's identifier (systemd's /etc/machine-id), to tell whether first-run setup was
// completed on this very machine.
class MachineIdentity {
public:
    static inline const QString setupMachineKey = QStringLiteral("vesk_setup_machine_id");

    static MachineIdentity &shared();
    explicit MachineIdentity(QString machineIdPath = QStringLiteral("/etc/machine-id"));

    // Read once; "unknown-" and the host name when the file is missing or empty.
    QString machineId();
    // Whether "vesk_setup_machine_id" holds exactly machineId().
    bool isSetupMachineMatch();

private:
    QString m_path;
    std::once_flag m_once;
    QString m_machineId;
};
