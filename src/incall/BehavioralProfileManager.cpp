#include "incall/BehavioralProfileManager.h"

#include "core/UserDefaults.h"

BehavioralProfileManager &BehavioralProfileManager::shared()
{
    static BehavioralProfileManager instance;
    return instance;
}

BehavioralProfileManager::BehavioralProfileManager()
{
    if (auto stored = BehavioralProfile::fromJson(UserDefaults::standard().dataForKey(userDefaultsKey)))
        m_userProfile = *stored;
}

BehavioralProfile BehavioralProfileManager::userProfile() const
{
    return m_profileQueue.syncValue<BehavioralProfile>([this] { return m_userProfile; });
}

QString BehavioralProfileManager::voiceProfileSummary() const
{
    return userProfile().voiceProfileSummary();
}
