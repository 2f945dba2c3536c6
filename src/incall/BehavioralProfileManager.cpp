/*
 * Blends each new set of emotion and intent probabilities into a running profile for one side of
 * the call. Work goes through one serial queue: a change edits the working profile, publish()
 * copies both profiles into the snapshots under the mutex, and only then is the main-thread
 * callback posted. Getters read the snapshots alone, so they don't wait for queued work.
 * Construction is the exception: it loads, and if needed resets, the user profile directly, before
 * anything is queued.
 */
#include "incall/BehavioralProfileManager.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {
// Stops one NaN or infinity from spoiling a sum, and through it each weight divided by that sum.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

QString utcTimestamp()
{
    return Scheduler::shared().now().toUTC().toString(Qt::ISODate);
}
} // namespace

BehavioralProfileManager &BehavioralProfileManager::shared()
{
    static BehavioralProfileManager instance;
    return instance;
}

BehavioralProfileManager::BehavioralProfileManager()
{
    // A missing or unreadable stored profile leaves the empty one from the member initialiser in
    // place.
    if (auto stored = BehavioralProfile::fromJson(UserDefaults::standard().dataForKey(userDefaultsKey)))
        m_userProfile = *stored;
    m_userSnapshot = m_userProfile;
    resetUserProfileIfNeeded();
}

BehavioralProfileManager::~BehavioralProfileManager()
{
    // Queued blocks hold a bare `this`, so they must finish while the members still exist.
    m_profileQueue.waitIdle();
}

BehavioralProfile BehavioralProfileManager::userProfile() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_userSnapshot;
}

BehavioralProfile BehavioralProfileManager::systemProfile() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_systemSnapshot;
}

BehavioralProfile BehavioralProfileManager::profile(RLAudioChannel channel) const
{
    return channel == RLAudioChannel::microphone ? userProfile() : systemProfile();
}

QString BehavioralProfileManager::voiceProfileSummary() const
{
    return userProfile().voiceProfileSummary();
}

void BehavioralProfileManager::publish()
{
    // The lock guards only the snapshots. The working profiles need none, because nothing but the
    // queue touches them after construction.
    std::lock_guard lock(m_snapshotMutex);
    m_userSnapshot = m_userProfile;
    m_systemSnapshot = m_systemProfile;
}

void BehavioralProfileManager::notifyProfileUpdate()
{
    // The block holds the slot weakly, so one that runs after the manager is gone does nothing.
    // The queue only copies the pointer; the function inside is read and replaced on the main
    // thread.
    std::weak_ptr<Callback> slot = m_onProfileUpdate;
    Dispatch::main([slot] {
        if (auto callback = slot.lock(); callback && *callback)
            (*callback)();
    });
}

void BehavioralProfileManager::setOnProfileUpdate(std::function<void()> callback)
{
    *m_onProfileUpdate = std::move(callback);
}

void BehavioralProfileManager::waitForPendingChanges()
{
    // Waits for the queue, not for the callbacks that its blocks post to the main thread.
    m_profileQueue.waitIdle();
}

void BehavioralProfileManager::update(RLAudioChannel channel, const QMap<QString, double> &emotionProbs,
                                      const QMap<QString, double> &intentProbs)
{
    // The maps are captured by value, so the caller's may change or go before the block runs.
    // Publishing comes before notifying so that a callback reading the profile finds this change.
    m_profileQueue.async([this, channel, emotionProbs, intentProbs] {
        emaUpdate(channel == RLAudioChannel::microphone ? m_userProfile : m_systemProfile, emotionProbs, intentProbs);
        publish();
        notifyProfileUpdate();
    });
}

void BehavioralProfileManager::updateSimple(RLAudioChannel channel, const QString &emotion, const QString &intent)
{
    const QString emotionKey = emotion.toUpper().remove(QStringLiteral("EMOTION_"));
    QMap<QString, double> emotionProbs;
    // Turns one label into a full distribution. With seven emotions a match gives 0.8 + 6 × 0.03 =
    // 0.98, so emaUpdate() sees about 0.82 for it and 0.03 for each other one. An unknown label
    // gives seven equal shares.
    for (BehaviorEmotion e : allBehaviorEmotions())
        emotionProbs.insert(rawValue(e), rawValue(e) == emotionKey ? 0.8 : 0.03);
    const QString intentKey = intent.toUpper().remove(QStringLiteral("INTENT_"));
    update(channel, emotionProbs, {{intentKey, 0.8}});
}

void BehavioralProfileManager::resetSystemProfile()
{
    m_profileQueue.async([this] {
        m_systemProfile = BehavioralProfile::empty();
        publish();
        notifyProfileUpdate();
    });
}

void BehavioralProfileManager::persistUserProfile()
{
    // Being queued, the save includes every update submitted before it.
    m_profileQueue.async([this] { saveUserProfile(); });
}

void BehavioralProfileManager::saveUserProfile()
{
    // A weight that is not a finite number cannot be written as JSON: keep what was stored.
    if (!m_userProfile.isEncodable())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // Profile and date are written as a pair, so the date tells the day of the last save, which
    // the next construction compares with today.
    defaults.set(userDefaultsKey, m_userProfile.toJson());
    defaults.setString(userProfileDateKey, utcTimestamp());
}

void BehavioralProfileManager::resetUserProfileIfNeeded()
{
    const QString stored = UserDefaults::standard().stringForKey(userProfileDateKey);
    // The first ten characters of an ISO timestamp are the date, yyyy-MM-dd, so the time of day
    // plays no part.
    if (stored.left(10) == utcTimestamp().left(10))
        return;
    // Runs at construction, before anything is queued: done here, the reset cannot outlive the
    // defaults it writes to.
    m_userProfile = BehavioralProfile::empty();
    saveUserProfile();
    publish();
    notifyProfileUpdate();
}

void BehavioralProfileManager::emaUpdate(BehavioralProfile &profile, const QMap<QString, double> &emotionProbs,
                                         const QMap<QString, double> &intentProbs)
{
    double emotionTotal = 0;
    for (double v : emotionProbs)
        emotionTotal += finiteOrZero(v);
    // The floor avoids dividing by zero: an empty or all-zero map gives shares of 0, and the old
    // weights simply fade by 1 - alpha.
    const double emotionDivisor = std::max(emotionTotal, 1e-8);
    for (BehaviorEmotion e : allBehaviorEmotions()) {
        const QString key = rawValue(e);
        const double p = finiteOrZero(emotionProbs.value(key, 0.0)) / emotionDivisor;
        const double old = profile.emotionProfile.value(key, 0.0);
        // With a share of 0.8 and an old weight of 0.5 the new weight is 0.3 × 0.8 + 0.7 × 0.5 =
        // 0.59.
        profile.emotionProfile.insert(key, alpha * p + (1.0 - alpha) * old);
    }

    double intentTotal = 0;
    for (double v : intentProbs)
        intentTotal += finiteOrZero(v);
    const double intentDivisor = std::max(intentTotal, 1e-8);
    // Intents are an open set of keys, so all of them fade first and the incoming ones are then
    // added on top. A profile with one intent at 1.0 that receives a different one ends at 0.7 and
    // 0.3.
    for (double &w : profile.intentProfile)
        w *= 1.0 - alpha;
    for (auto it = intentProbs.cbegin(); it != intentProbs.cend(); ++it)
        profile.intentProfile.insert(it.key(), finiteOrZero(it.value()) / intentDivisor * alpha
                                                   + profile.intentProfile.value(it.key(), 0.0));
    if (profile.intentProfile.size() > maxIntentKeys) {
        QList<QPair<QString, double>> entries;
        for (auto it = profile.intentProfile.cbegin(); it != profile.intentProfile.cend(); ++it)
            entries.append({it.key(), it.value()});
        // The map yields its keys in sorted order and the sort is stable, so among equal weights
        // at the cut the alphabetically earlier key stays.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        profile.intentProfile.clear();
        for (const auto &e : entries.mid(0, maxIntentKeys))
            profile.intentProfile.insert(e.first, e.second);
    }
    double intentSum = 0;
    for (double w : profile.intentProfile)
        intentSum += w;
    // Brings the weights back to a sum of 1 after the fade and any cut. The very first intent
    // enters at 0.3 and becomes 1.0 here; an empty intent map leaves the proportions as they were.
    const double renorm = std::max(intentSum, 1e-8);
    for (double &w : profile.intentProfile)
        w /= renorm;
    ++profile.segmentCount;
}
