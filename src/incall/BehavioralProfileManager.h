#pragma once

#include "core/Dispatch.h"
#include "incall/BehavioralProfile.h"
#include "incall/RLAudioChannel.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Owns the smoothed behavioural profiles of both sides of a call: the user's (microphone), kept
// across calls and stored until the UTC day changes, and the other party's (system audio), kept in
// memory only. Every change and save runs on "com.quovell.behavioral-profile"; readers on any
// thread get a whole copy.
class BehavioralProfileManager {
public:
    static constexpr double alpha = 0.3;
    static constexpr int maxIntentKeys = 30;
    static inline const QString userDefaultsKey = QStringLiteral("behavioralProfile_user");
    static inline const QString userProfileDateKey = QStringLiteral("behavioralProfile_userDate");

    static BehavioralProfileManager &shared();

    // Loads the stored user profile from the standard defaults, then applies the daily rule.
    BehavioralProfileManager();
    ~BehavioralProfileManager();

    BehavioralProfile userProfile() const;
    BehavioralProfile systemProfile() const;
    BehavioralProfile profile(RLAudioChannel channel) const;
    // The one-line summary of the user profile; empty without segments. Any thread.
    QString voiceProfileSummary() const;

    // One smoothing step on that side's profile, later on the profile queue; then onProfileUpdate.
    void update(RLAudioChannel channel, const QMap<QString, double> &emotionProbs,
                const QMap<QString, double> &intentProbs);
    // The same from single labels ("EMOTION_HAPPY", "INTENT_QUESTION").
    void updateSimple(RLAudioChannel channel, const QString &emotion, const QString &intent);
    void resetSystemProfile();
    // Saves the user profile (no onProfileUpdate).
    void persistUserProfile();

    // One slot, run on the main thread after each change. Set on the main thread.
    void setOnProfileUpdate(std::function<void()> callback);
    // Blocks until every change submitted so far has run (tests).
    void waitForPendingChanges();

    // The smoothing step, in place. Probabilities that are not finite count as 0.
    static void emaUpdate(BehavioralProfile &profile, const QMap<QString, double> &emotionProbs,
                          const QMap<QString, double> &intentProbs);

private:
    void resetUserProfileIfNeeded();
    void saveUserProfile();     // profile queue
    void publish();             // profile queue
    void notifyProfileUpdate(); // any thread

    using Callback = std::function<void()>;
    std::shared_ptr<Callback> m_onProfileUpdate = std::make_shared<Callback>(); // main thread

    // Profile queue only.
    BehavioralProfile m_userProfile = BehavioralProfile::empty();
    BehavioralProfile m_systemProfile = BehavioralProfile::empty();

    // Whole copies for readers, replaced after each change.
    mutable std::mutex m_snapshotMutex;
    BehavioralProfile m_userSnapshot = BehavioralProfile::empty();
    BehavioralProfile m_systemSnapshot = BehavioralProfile::empty();

    mutable SerialQueue m_profileQueue{QStringLiteral("com.quovell.behavioral-profile")};
};
