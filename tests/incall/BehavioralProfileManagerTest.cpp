/*
 * Checks how a BehavioralProfile is turned into text and how a manager restores the stored one.
 * The first two tests fill profiles by hand and need no manager. The last one writes to the
 * standard defaults and then constructs a new manager for each case, because the stored profile is
 * read at construction.
 */
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "support/FakeScheduler.h"

#include <gtest/gtest.h>

TEST(BehavioralProfile, SummaryNamesMoodEmotionsIntentsAndSegments)
{
    // No segments means no text at all, whatever the emotions. Otherwise at most three entries are
    // listed by falling weight; "x" and "y" tie at 0.05 and the first key is taken. An empty map
    // drops its whole section.
    struct Case {
        const char *name;
        QMap<QString, double> emotions;
        QMap<QString, double> intents;
        qint64 segments;
        QString summary;
    } cases[] = {
        {"no segments", {{"HAPPY", 1.0}}, {}, 0, ""},
        {"neutral", {{"NEUTRAL", 0.5}, {"HAPPY", 0.3}, {"SAD", 0.2}}, {}, 3,
         "Mood: Neutral | Emotions: Neutral(50%), Happy(30%), Sad(20%) | Segments: 3"},
        {"engaged with intents", {{"HAPPY", 0.9}, {"NEUTRAL", 0.1}},
         {{"INTENT_ASK_FOR_HELP_NOW", 0.6}, {"book_meeting", 0.3}, {"x", 0.05}, {"y", 0.05}}, 12,
         "Mood: Engaged | Emotions: Happy(90%), Neutral(10%) | Intents: Ask For(60%), Book Meeting(30%), X(5%) | Segments: 12"},
        {"tense", {{"ANGRY", 0.6}, {"FEAR", 0.4}}, {}, 1, "Mood: Tense | Emotions: Angry(60%), Fear(40%) | Segments: 1"},
        {"empty emotions", {}, {}, 2, "Mood: Neutral | Segments: 2"},
    };
    for (const Case &c : cases) {
        BehavioralProfile p;
        p.emotionProfile = c.emotions;
        p.intentProfile = c.intents;
        p.segmentCount = c.segments;
        EXPECT_EQ(p.voiceProfileSummary(), c.summary) << c.name;
    }
    // The prefix goes, two words stay, and the result is cut to 14 characters: "Request
    // Information" becomes "Request Inform".
    EXPECT_EQ(BehavioralProfile::intentShortLabel(QStringLiteral("INTENT_REQUEST_INFORMATION_DETAIL")),
              QStringLiteral("Request Inform"));
}

TEST(BehavioralProfile, MoodTagsFollowTheRuleOrder)
{
    // The sums are not divided by the total weight: DISGUST at 0.5 gives 0.5 × -0.7 = -0.35.
    // Unknown keys add nothing, even with weight 5.
    struct Case {
        QMap<QString, double> emotions;
        QString mood;
    } cases[] = {
        {{{"SAD", 1.0}}, "Withdrawn"},
        {{{"HAPPY", 0.4}, {"SAD", 0.2}}, "Steady"},  // v 0.2, a 0.14: nothing strict holds
        {{{"DISGUST", 0.5}}, "Steady"},              // v -0.35, a 0.15
        {{{"ANGRY", 0.3}, {"HAPPY", 0.2}}, "Assertive"}, // v 0.01, a 0.34, d 0.33
        {{{"SAD", 0.7}, {"SURPRISE", 0.4}}, "Receptive"}, // v -0.34, a 0.11, d -0.31
        {{{"NEUTRAL", 1.0}, {"UNKNOWN", 5.0}}, "Neutral"},
    };
    for (const Case &c : cases) {
        BehavioralProfile p;
        p.emotionProfile = c.emotions;
        EXPECT_EQ(p.moodTag(), c.mood) << c.emotions.firstKey().toStdString();
    }
}

TEST(BehavioralProfileManager, LoadsTheStoredUserProfile)
{
    UserDefaults mem;
    UserDefaults::setStandard(&mem);
    // Saved today (UTC): the daily rule keeps it.
    mem.setString(BehavioralProfileManager::userProfileDateKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    {
        BehavioralProfileManager fresh;
        EXPECT_EQ(fresh.voiceProfileSummary(), QString());
    }
    BehavioralProfile p = BehavioralProfile::empty();
    p.segmentCount = 4;
    mem.set(BehavioralProfileManager::userDefaultsKey, p.toJson());
    {
        // Angry and Disgust tie at zero with the other emotions and are listed in key order.
        BehavioralProfileManager loaded;
        EXPECT_EQ(loaded.voiceProfileSummary(),
                  QStringLiteral("Mood: Neutral | Emotions: Neutral(100%), Angry(0%), Disgust(0%) | Segments: 4"));
    }
    // Without intentProfile the stored data is refused as a whole, so the count is 0 and not 2.
    mem.set(BehavioralProfileManager::userDefaultsKey, QByteArray(R"({"emotionProfile":{},"segmentCount":2})"));
    {
        BehavioralProfileManager broken;
        EXPECT_EQ(broken.userProfile().segmentCount, 0);
    }
    UserDefaults::setStandard(nullptr);
}
