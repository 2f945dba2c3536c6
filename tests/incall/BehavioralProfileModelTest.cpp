/*
 * Tests the numbers behind BehavioralProfile and the way BehavioralProfileManager applies, stores
 * and publishes changes. Changes to a manager are queued: waitForPendingChanges waits until they
 * are applied, while the update callbacks arrive through the main queue, so tests also drain that
 * queue or wait on it. Managers are built after a ProfileRig has installed the defaults and the
 * clock, since construction reads the stored profile and applies the daily rule. The last test
 * reads from a second thread while updates are running.
 */
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

namespace {

// Standard defaults in memory and a fixed clock for one manager's life.
struct ProfileRig {
    UserDefaults defaults;
    FakeScheduler clock;
    // The two default times fall on the same UTC day, so a stored profile is kept. An empty
    // storedDate leaves the key unset, which stands for a profile without a date.
    explicit ProfileRig(const QString &storedDate = QStringLiteral("2026-03-05T08:00:00Z"),
                        const QDateTime &now = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 31), Qt::UTC))
        : clock(now)
    {
        UserDefaults::setStandard(&defaults);
        if (!storedDate.isEmpty())
            defaults.setString(BehavioralProfileManager::userProfileDateKey, storedDate);
    }
    ~ProfileRig() { UserDefaults::setStandard(nullptr); }
};

double sum(const QMap<QString, double> &m)
{
    double s = 0;
    for (double v : m)
        s += v;
    return s;
}

} // namespace

TEST(BehaviorEmotion, SevenEmotionsWithTheirPointEmojiAndColour)
{
    ASSERT_EQ(allBehaviorEmotions().size(), 7);
    EXPECT_EQ(rawValue(allBehaviorEmotions().at(5)), QStringLiteral("SURPRISE"));
    EXPECT_EQ(behaviorEmotionFromRawValue(QStringLiteral("FEAR")), BehaviorEmotion::fear);
    // Raw values are matched with their case; nothing is folded here.
    EXPECT_EQ(behaviorEmotionFromRawValue(QStringLiteral("fear")), std::nullopt);
    EXPECT_EQ(displayName(BehaviorEmotion::surprise), QStringLiteral("Surprise"));
    for (BehaviorEmotion e : allBehaviorEmotions()) {
        // Counts code points, because an emoji such as U+1F60A takes two units in a QString and
        // size() would report 2.
        EXPECT_EQ(info(e).emoji.toUcs4().size(), 1) << rawValue(e).toStdString();
        EXPECT_NEAR(info(e).color.alphaF(), 0.85, 1e-4);
    }
    EXPECT_EQ(info(BehaviorEmotion::happy).emoji, QString::fromUcs4(U"\U0001F60A"));
    EXPECT_DOUBLE_EQ(info(BehaviorEmotion::disgust).valence, -0.7);
}

TEST(BehavioralProfile, MoodAndDominantEmotionOfSingleEmotionProfiles)
{
    // Surprise and disgust satisfy none of the other moods' rules and end up as "Steady".
    struct Case {
        QString emotion;
        QString mood;
    } cases[] = {{"HAPPY", "Engaged"},    {"ANGRY", "Tense"},    {"FEAR", "Tense"},      {"SAD", "Withdrawn"},
                 {"NEUTRAL", "Neutral"},  {"SURPRISE", "Steady"}, {"DISGUST", "Steady"}};
    for (const Case &c : cases) {
        BehavioralProfile p;
        // Puts in all seven keys, the others with weight 0, as in a profile that has been through
        // an update.
        for (BehaviorEmotion e : allBehaviorEmotions())
            p.emotionProfile.insert(rawValue(e), rawValue(e) == c.emotion ? 1.0 : 0.0);
        EXPECT_EQ(p.moodTag(), c.mood) << c.emotion.toStdString();
        EXPECT_EQ(rawValue(p.dominantEmotion()), c.emotion);
    }
    const BehavioralProfile empty = BehavioralProfile::empty();
    EXPECT_EQ(empty.dominantEmotion(), BehaviorEmotion::neutral);
    EXPECT_TRUE(empty.topIntents(3).isEmpty());
    BehavioralProfile none;
    EXPECT_EQ(none.dominantEmotion(), BehaviorEmotion::neutral);
    // The heaviest key is not a known emotion, so the answer falls back to neutral and not to
    // HAPPY, the heaviest known one.
    none.emotionProfile = {{"BORED", 0.9}, {"HAPPY", 0.1}};
    EXPECT_EQ(none.dominantEmotion(), BehaviorEmotion::neutral);
}

TEST(BehavioralProfileManager, SmoothingStepTable)
{
    using Map = QMap<QString, double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A step gives each emotion 0.3 × its share of the input + 0.7 × its old weight, starting here
    // from NEUTRAL = 1. Unknown keys count in the divisor but are not stored: with HAPPY and BORED
    // at 0.5, HAPPY gets 0.3 × 0.5 = 0.15. Intents are divided by their total afterwards, so a
    // single one becomes 1.
    struct Case {
        const char *name;
        Map emotions;
        Map intents;
        Map expectedEmotions; // only the keys listed are checked
        Map expectedIntents;  // checked whole
    } cases[] = {
        {"first HAPPY step", {{"HAPPY", 1.0}}, {}, {{"HAPPY", 0.3}, {"NEUTRAL", 0.7}, {"SAD", 0.0}}, {}},
        {"empty maps decay emotions", {}, {}, {{"NEUTRAL", 0.7}, {"HAPPY", 0.0}}, {}},
        {"unknown key enlarges the divisor", {{"HAPPY", 0.5}, {"BORED", 0.5}}, {},
         {{"HAPPY", 0.15}, {"NEUTRAL", 0.7}, {"BORED", std::nan("")}}, {}},
        {"one intent normalises to 1", {}, {{"QUESTION", 0.2}}, {}, {{"QUESTION", 1.0}}},
        {"all-zero inputs stay finite", {{"HAPPY", 0.0}}, {{"QUESTION", 0.0}}, {{"HAPPY", 0.0}, {"NEUTRAL", 0.7}},
         {{"QUESTION", 0.0}}},
        {"NaN and infinite probabilities count as 0", {{"HAPPY", nan}, {"SAD", 1.0}, {"ANGRY", inf}},
         {{"A", nan}, {"B", 1.0}}, {{"HAPPY", 0.0}, {"SAD", 0.3}, {"ANGRY", 0.0}}, {{"A", 0.0}, {"B", 1.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BehavioralProfile p = BehavioralProfile::empty();
        BehavioralProfileManager::emaUpdate(p, c.emotions, c.intents);
        EXPECT_EQ(p.segmentCount, 1);
        for (auto it = c.expectedEmotions.cbegin(); it != c.expectedEmotions.cend(); ++it) {
            // NaN in the expected map means that the key must be absent; it is not a weight to
            // compare.
            if (std::isnan(it.value()))
                EXPECT_FALSE(p.emotionProfile.contains(it.key())) << it.key().toStdString();
            else
                EXPECT_NEAR(p.emotionProfile.value(it.key(), -1), it.value(), 1e-12) << it.key().toStdString();
        }
        ASSERT_EQ(p.intentProfile.keys(), c.expectedIntents.keys());
        for (auto it = c.expectedIntents.cbegin(); it != c.expectedIntents.cend(); ++it)
            EXPECT_NEAR(p.intentProfile.value(it.key()), it.value(), 1e-9);
        for (double w : p.emotionProfile)
            EXPECT_TRUE(std::isfinite(w));
        EXPECT_TRUE(p.isEncodable());
    }

    // An empty intent map keeps the intent proportions.
    BehavioralProfile p = BehavioralProfile::empty();
    p.intentProfile = {{"A", 0.25}, {"B", 0.75}};
    // Each intent falls to 0.7 of its weight and is then divided by the new total of 0.7, so 0.25
    // and 0.75 come back unchanged.
    BehavioralProfileManager::emaUpdate(p, {}, {});
    EXPECT_NEAR(p.intentProfile.value("A"), 0.25, 1e-12);
    EXPECT_NEAR(p.intentProfile.value("B"), 0.75, 1e-12);

    // The 31st intent drops the smallest weight after the step; the rest sum to 1.
    BehavioralProfile many = BehavioralProfile::empty();
    // 30 + 29 + … + 1 = 465, so the weights sum to 1 and fall from I00 to I29, which holds 1/465.
    // The step gives NEW 0.3 and lowers I29 to 0.7/465, the smallest of the 31.
    for (int i = 0; i < 30; ++i)
        many.intentProfile.insert(QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0')), (30 - i) / 465.0);
    BehavioralProfileManager::emaUpdate(many, {}, {{"NEW", 1.0}});
    EXPECT_EQ(many.intentProfile.size(), 30);
    EXPECT_TRUE(many.intentProfile.contains("NEW"));
    EXPECT_FALSE(many.intentProfile.contains("I29"));
    EXPECT_NEAR(sum(many.intentProfile), 1.0, 1e-12);

    // A weight that is not finite cannot be stored.
    BehavioralProfile bad = BehavioralProfile::empty();
    bad.emotionProfile["HAPPY"] = std::nan("");
    EXPECT_FALSE(bad.isEncodable());
}

TEST(BehavioralProfileManager, UpdatesRunInOrderEachWithItsCallback)
{
    ProfileRig rig;
    BehavioralProfileManager manager;
    // Clears out anything queued by the construction, so that the callback set next counts only
    // the changes made below.
    drainMainQueue();
    QList<qint64> seen; // system segment counts seen by each callback
    manager.setOnProfileUpdate([&] { seen << manager.systemProfile().segmentCount; });

    // The prefixes are removed and the case is folded, so these labels count as HAPPY and
    // QUESTION.
    manager.updateSimple(RLAudioChannel::system, QStringLiteral("emotion_happy"), QStringLiteral("INTENT_question"));
    // An unknown emotion says nothing about any of the seven, so it is spread evenly over them.
    manager.updateSimple(RLAudioChannel::system, QStringLiteral("BORED"), QStringLiteral("x"));
    manager.waitForPendingChanges();
    // The changes are already applied here, but their callbacks still have to come through the
    // main queue.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(manager.userProfile().segmentCount, 0);

    // First step: p(HAPPY) = 0.8 / 0.98; second: every emotion 1/7.
    const BehavioralProfile s = manager.systemProfile();
    EXPECT_EQ(s.segmentCount, 2);
    // The recognised emotion gets 0.8 and the six others 0.03 each, which makes 0.98. The first
    // step leaves HAPPY at about 0.245, and the second gives 0.3/7 + 0.7 × 0.245, about 0.214.
    const double happy1 = 0.3 * (0.8 / 0.98);
    EXPECT_NEAR(s.emotionProfile.value("HAPPY"), 0.3 / 7 + 0.7 * happy1, 1e-12);
    const double neutral1 = 0.3 * (0.03 / 0.98) + 0.7;
    EXPECT_NEAR(s.emotionProfile.value("NEUTRAL"), 0.3 / 7 + 0.7 * neutral1, 1e-12);
    // QUESTION is 1 after the first step, so the second leaves 0.7 for it and 0.3 for X.
    EXPECT_NEAR(s.intentProfile.value("QUESTION"), 0.7 / (0.7 + 0.3), 1e-12);
    EXPECT_NEAR(s.intentProfile.value("X"), 0.3, 1e-12);

    manager.resetSystemProfile();
    manager.waitForPendingChanges();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.last(), 0);

    // Saving writes the profile and the UTC time; it runs no callback.
    manager.update(RLAudioChannel::microphone, {{"SAD", 1.0}}, {});
    manager.persistUserProfile();
    manager.waitForPendingChanges();
    drainMainQueue();
    // Three callbacks came before; the update adds the fourth and the saving adds none.
    EXPECT_EQ(seen.size(), 4);
    const auto stored = BehavioralProfile::fromJson(rig.defaults.dataForKey(BehavioralProfileManager::userDefaultsKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->segmentCount, 1);
    EXPECT_EQ(rig.defaults.stringForKey(BehavioralProfileManager::userProfileDateKey), QStringLiteral("2026-03-05T14:07:31Z"));
}

TEST(BehavioralProfileManager, DailyRuleComparesUtcDates)
{
    // In Honolulu (UTC-10) 2026-03-05T02:00Z is 4 March 16:00 locally, and a save at
    // 2026-03-04T20:00Z was 4 March 10:00 locally: the same local day, but not the same UTC day.
    const QByteArray oldTz = qgetenv("TZ");
    // Changes the zone of the whole process. tzset makes the C library read it again, and the old
    // value is put back at the end.
    qputenv("TZ", "Pacific/Honolulu");
    tzset();
    BehavioralProfile saved = BehavioralProfile::empty();
    saved.segmentCount = 9;
    struct Case {
        const char *name;
        QString storedDate;
        bool keeps;
    } cases[] = {
        {"same UTC day, previous local day", "2026-03-05T00:30:00Z", true},
        {"previous UTC day, same local day", "2026-03-04T20:00:00Z", false},
        {"no date", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProfileRig rig(c.storedDate, QDateTime(QDate(2026, 3, 5), QTime(2, 0), Qt::UTC));
        // Makes sure the zone took effect; otherwise the local and UTC dates would agree and the
        // cases could not tell the rules apart.
        ASSERT_EQ(rig.clock.now().toLocalTime().date(), QDate(2026, 3, 4));
        rig.defaults.set(BehavioralProfileManager::userDefaultsKey, saved.toJson());
        int callbacks = 0;
        BehavioralProfileManager manager;
        // Set after construction, yet it still has to catch the reset of an outdated profile,
        // whose callback comes later through the main queue.
        manager.setOnProfileUpdate([&] { ++callbacks; });
        manager.waitForPendingChanges();
        drainMainQueue();
        EXPECT_EQ(manager.userProfile().segmentCount, c.keeps ? 9 : 0);
        EXPECT_EQ(callbacks, c.keeps ? 0 : 1);
        if (!c.keeps) {
            // A discarded profile also gets a new date, the clock's current time, so the new day
            // is on record.
            EXPECT_EQ(rig.defaults.stringForKey(BehavioralProfileManager::userProfileDateKey),
                      QStringLiteral("2026-03-05T02:00:00Z"));
        }
    }
    {
        SCOPED_TRACE("stored profile without segmentCount");
        ProfileRig rig;
        rig.defaults.set(BehavioralProfileManager::userDefaultsKey,
                         QByteArray(R"({"emotionProfile":{"HAPPY":1},"intentProfile":{}})"));
        BehavioralProfileManager manager;
        EXPECT_EQ(manager.userProfile().segmentCount, 0);
        EXPECT_EQ(manager.userProfile().emotionProfile.value("NEUTRAL"), 1.0);
    }
    // A variable that was unset must be removed again, since setting it to empty text is not the
    // same.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(BehavioralProfileManager, ReadersOnOtherThreadsSeeWholeProfiles)
{
    ProfileRig rig;
    BehavioralProfileManager manager;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        qint64 last = 0;
        while (!done) {
            // The profile and the summary are two separate reads, and an update may fall between
            // them. So the summary is checked only for its segment part and not against this
            // profile's count.
            const BehavioralProfile p = manager.userProfile();
            const QString summary = manager.voiceProfileSummary();
            const double intents = sum(p.intentProfile);
            // A profile read in the middle of a change would show up as a count that goes back or
            // as weights that do not sum to 1. The inputs hold only known emotions, so the emotion
            // weights keep that sum through every step.
            if (p.segmentCount < last || (!p.intentProfile.isEmpty() && std::fabs(intents - 1.0) > 1e-9)
                || std::fabs(sum(p.emotionProfile) - 1.0) > 1e-9
                || (p.segmentCount > 0 && !summary.contains(QStringLiteral("Segments: "))))
                ++bad;
            last = p.segmentCount;
        }
    });
    // 40 different intents are more than the 30 that are kept, so entries are dropped and the rest
    // rescaled while the reader is looking.
    for (int i = 0; i < 2000; ++i)
        manager.update(RLAudioChannel::microphone, {{"HAPPY", 0.6}, {"SAD", 0.4}},
                       {{QStringLiteral("I%1").arg(i % 40), 1.0}});
    // The reader is stopped only after the queued updates are applied, so it goes on reading while
    // they run.
    manager.waitForPendingChanges();
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(manager.userProfile().segmentCount, 2000);
    drainMainQueue();
}
