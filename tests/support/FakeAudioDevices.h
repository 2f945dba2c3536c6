#pragma once

#include "platform/AudioDevices.h"

#include <QStringList>

#include <mutex>

// Scripted device list; installs itself as the shared instance for its lifetime. Records the
// defaults it was asked to set and can refuse them.
class FakeAudioDevices : public AudioDevices {
public:
    FakeAudioDevices();
    ~FakeAudioDevices() override;

    QList<AudioDeviceInfo> devices() override;
    bool hasInputDevice() override;
    QString defaultDeviceId(AudioDeviceScope scope) override;
    bool setDefaultDevice(const QString &id, AudioDeviceScope scope) override;

    void setDevices(QList<AudioDeviceInfo> devices);
    void setHasInputDevice(bool has);
    void setRefuseDefaults(bool refuse);
    QStringList defaultChanges() const; // "input:<id>" / "output:<id>"
    int deviceListReads() const;
    int mainThreadDeviceListReads() const;

private:
    mutable std::mutex m_mutex;
    QList<AudioDeviceInfo> m_devices;
    bool m_hasInput = true;
    bool m_refuse = false;
    QString m_defaultInput;
    QString m_defaultOutput;
    QStringList m_changes;
    int m_reads = 0;
    int m_mainThreadReads = 0;
};
