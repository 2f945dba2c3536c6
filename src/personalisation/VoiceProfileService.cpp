#include "personalisation/VoiceProfileService.h"

VoiceProfileService &VoiceProfileService::shared()
{
    static VoiceProfileService instance;
    return instance;
}

std::optional<VoiceProfile> VoiceProfileService::profile() const
{
    std::lock_guard lock(m_mutex);
    return m_profile;
}

std::optional<QDateTime> VoiceProfileService::lastFetch() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFetch;
}

void VoiceProfileService::store(const VoiceProfile &profile, const QDateTime &when)
{
    std::lock_guard lock(m_mutex);
    m_profile = profile;
    m_lastFetch = when;
}

void VoiceProfileService::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_profile.reset();
    m_lastFetch.reset();
}
