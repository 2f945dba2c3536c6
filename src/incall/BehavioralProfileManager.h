#pragma once

#include "core/Dispatch.h"
#include "incall/BehavioralProfile.h"

#include <QString>

// Owns the user's behavioural profile (the microphone side of calls), as stored between runs.
// Every change runs on "com.quovell.behavioral-profile"; readers on any thread get a whole copy.
class BehavioralProfileManager {
public:
    static inline const QString userDefaultsKey = QStringLiteral("behavioralProfile_user");

    static BehavioralProfileManager &shared();

    // Loads the stored user profile from the standard defaults.
    BehavioralProfileManager();

    BehavioralProfile userProfile() const;
    // The one-line summary of the user profile; empty without segments. Any thread.
    QString voiceProfileSummary() const;

private:
    mutable SerialQueue m_profileQueue{QStringLiteral("com.quovell.behavioral-profile")};
    BehavioralProfile m_userProfile = BehavioralProfile::empty(); // profileQueue only
};
