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
    AudioInputCheck checkInput() override;
    QString defaultDeviceId(AudioDeviceScope scope) override;
    bool setDefaultDevice(const QString &id, AudioDeviceScope scope) override;

    void setDevices(QList<AudioDeviceInfo> devices);
    void setHasInputDevice(bool has);
    // A server that does not answer, with its reason; an empty reason makes it answer again.
    void setServerUnavailable(const QString &reason);
    int inputChecks() const;
    // Checks asked on the main thread, which must never wait on the server.
    int mainThreadInputChecks() const;
    void setRefuseDefaults(bool refuse);
    QStringList defaultChanges() const; // "input:<id>" / "output:<id>"
    int deviceListReads() const;
    int mainThreadDeviceListReads() const;

private:
    mutable std::mutex m_mutex;
    QList<AudioDeviceInfo> m_devices;
    bool m_hasInput = true;
    QString m_serverReason;
    int m_inputChecks = 0;
    int m_mainThreadInputChecks = 0;
    bool m_refuse = false;
    QString m_defaultInput;
    QString m_defaultOutput;
    QStringList m_changes;
    int m_reads = 0;
    int m_mainThreadReads = 0;
};
