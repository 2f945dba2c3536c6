/*
 * Answers the audio device queries from values the test sets and counts how they were asked. One
 * mutex guards the whole state, because the queries may come from worker threads while the test
 * changes the script or reads the counters. The queries also note whether they ran on the main
 * thread, so a test can prove that slow lookups stay off it. The device list, the input flag and
 * the default ids are independent: setting one does not adjust another.
 */
#include "support/FakeAudioDevices.h"

#include "core/Dispatch.h"

FakeAudioDevices::FakeAudioDevices()
{
    AudioDevices::setShared(this);
}

FakeAudioDevices::~FakeAudioDevices()
{
    AudioDevices::setShared(nullptr);
}

QList<AudioDeviceInfo> FakeAudioDevices::devices()
{
    std::lock_guard lock(m_mutex);
    ++m_reads;
    // A main-thread read counts in both totals, so this number never exceeds m_reads.
    if (Dispatch::isMainThread())
        ++m_mainThreadReads;
    return m_devices;
}

AudioInputCheck FakeAudioDevices::checkInput()
{
    std::lock_guard lock(m_mutex);
    ++m_inputChecks;
    if (Dispatch::isMainThread())
        ++m_mainThreadInputChecks;
    // The server reason is tested first, so it wins even when the test has also taken the input
    // device away.
    if (!m_serverReason.isEmpty())
        return {AudioInputCheck::Outcome::serverUnavailable, m_serverReason};
    if (!m_hasInput)
        return {AudioInputCheck::Outcome::noInput, QStringLiteral("No audio input device is available.")};
    return {AudioInputCheck::Outcome::available, {}};
}

QString FakeAudioDevices::defaultDeviceId(AudioDeviceScope scope)
{
    std::lock_guard lock(m_mutex);
    return scope == AudioDeviceScope::input ? m_defaultInput : m_defaultOutput;
}

bool FakeAudioDevices::setDefaultDevice(const QString &id, AudioDeviceScope scope)
{
    std::lock_guard lock(m_mutex);
    const bool input = scope == AudioDeviceScope::input;
    // Recorded before the refusal below, so a refused change still shows in defaultChanges(). The
    // + binds before the <<, which makes one entry such as "input:mic1".
    m_changes << (input ? QStringLiteral("input:") : QStringLiteral("output:")) + id;
    if (m_refuse)
        return false;
    (input ? m_defaultInput : m_defaultOutput) = id;
    return true;
}

void FakeAudioDevices::setDevices(QList<AudioDeviceInfo> devices)
{
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

void FakeAudioDevices::setHasInputDevice(bool has)
{
    std::lock_guard lock(m_mutex);
    m_hasInput = has;
}

void FakeAudioDevices::setServerUnavailable(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    m_serverReason = reason;
}

int FakeAudioDevices::inputChecks() const
{
    std::lock_guard lock(m_mutex);
    return m_inputChecks;
}

int FakeAudioDevices::mainThreadInputChecks() const
{
    std::lock_guard lock(m_mutex);
    return m_mainThreadInputChecks;
}

void FakeAudioDevices::setRefuseDefaults(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse = refuse;
}

QStringList FakeAudioDevices::defaultChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

int FakeAudioDevices::deviceListReads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int FakeAudioDevices::mainThreadDeviceListReads() const
{
    std::lock_guard lock(m_mutex);
    return m_mainThreadReads;
}
