/*
 * Checks the value types and text helpers of the in-call code by calling them directly, with no
 * window, backend or event loop. Raw strings and JSON values must parse exactly or give nullopt,
 * and transcript text is cleaned and judged minimal by tables of input and expected output. The
 * speaker profile is the one stateful piece: a check compares a label with the stored one and
 * counts differences, and an update then stores the label, so the order of calls matters.
 */
#include "incall/RLAudioChannel.h"
#include "incall/RLRellumoUseCase.h"
#include "incall/RLSpeakerProfile.h"
#include "incall/RLTranscriptUtils.h"
#include "incall/RLVADConfig.h"

#include <QJsonValue>

#include <gtest/gtest.h>

TEST(InCallRecords, ChannelsAndUseCasesParseOnlyTheirExactRawValues)
{
    EXPECT_EQ(audioChannelFromRawValue(QStringLiteral("microphone")), RLAudioChannel::microphone);
    EXPECT_EQ(audioChannelFromRawValue(QStringLiteral("system")), RLAudioChannel::system);
    EXPECT_EQ(audioChannelFromRawValue(QStringLiteral("Microphone")), std::nullopt);
    EXPECT_EQ(audioChannelFromRawValue(QStringLiteral(" system")), std::nullopt);
    EXPECT_NE(qHash(RLAudioChannel::system), qHash(RLAudioChannel::microphone));

    EXPECT_EQ(rellumoUseCaseFromJson(QJsonValue(QStringLiteral("meeting"))), RLRellumoUseCase::meeting);
    EXPECT_EQ(rellumoUseCaseFromJson(QJsonValue(QStringLiteral("sales_call"))), RLRellumoUseCase::salesCall);
    EXPECT_EQ(rellumoUseCaseFromJson(QJsonValue(QStringLiteral("Meeting"))), std::nullopt);
    // A JSON number is refused, not converted to text or taken as an index.
    EXPECT_EQ(rellumoUseCaseFromJson(QJsonValue(1)), std::nullopt);
    EXPECT_EQ(toJson(RLRellumoUseCase::salesCall).toString(), QStringLiteral("sales_call"));
    // Fatal on purpose: first() below must not run on an empty list.
    ASSERT_EQ(allRellumoUseCases().size(), 2);
    EXPECT_EQ(allRellumoUseCases().first(), RLRellumoUseCase::salesCall);
}

TEST(InCallRecords, SpeakerChangeNeedsTwoConsecutiveFlips)
{
    struct Case {
        const char *name;
        QList<std::optional<QString>> genders;
        // In "female male female", the second label differs from the stored female (count 1) and
        // the third from the stored male (count 2), so only the third reports a change. An absent
        // or empty label neither replaces the stored gender nor breaks the count.
        QList<bool> changes; // reported at each segment
    } cases[] = {
        {"female male female", {"GENDER_FEMALE", "GENDER_MALE", "GENDER_FEMALE"}, {false, false, true}},
        {"female male male", {"GENDER_FEMALE", "GENDER_MALE", "GENDER_MALE"}, {false, false, false}},
        {"male MALE without prefix", {"GENDER_MALE", "MALE", "FEMALE"}, {false, false, false}},
        {"neither gender never flips", {"GENDER_UNKNOWN", "GENDER_MALE", "GENDER_FEMALE", "GENDER_MALE"},
         {false, false, false, true}},
        {"absent labels keep the stored one", {"GENDER_MALE", std::nullopt, "GENDER_FEMALE", QString(), "GENDER_MALE"},
         {false, false, false, false, true}},
        {"lower case labels", {"gender_female", "gender_male", "gender_female"}, {false, false, true}},
    };
    for (const Case &c : cases) {
        RLSpeakerProfile profile;
        QList<bool> seen;
        for (const auto &g : c.genders) {
            // Check before update: the other way round, each label would be compared with itself
            // and no flip would be seen.
            seen << profile.checkSpeakerChange(g);
            profile.update(g);
        }
        EXPECT_EQ(seen, c.changes) << c.name;
        EXPECT_EQ(profile.segmentCount, c.genders.size()) << c.name;
    }

    RLSpeakerProfile fresh;
    EXPECT_FALSE(fresh.checkSpeakerChange(QStringLiteral("GENDER_MALE")));
    fresh.update(QStringLiteral("GENDER_FEMALE"));
    EXPECT_FALSE(fresh.checkSpeakerChange(QStringLiteral("GENDER_MALE")));
    EXPECT_EQ(fresh.consecutiveDifferentCount, 1);
    // No update came between the two checks, so male is compared with the stored female twice; the
    // second difference reports the change and sets the count back to 0. Checking never stores the
    // label.
    EXPECT_TRUE(fresh.checkSpeakerChange(QStringLiteral("GENDER_MALE")));
    EXPECT_EQ(fresh.consecutiveDifferentCount, 0);
    EXPECT_EQ(fresh.gender, QStringLiteral("GENDER_FEMALE"));
    fresh.update(std::nullopt);
    EXPECT_EQ(fresh.gender, QStringLiteral("GENDER_FEMALE"));
    // An update without a label still counts as a segment.
    EXPECT_EQ(fresh.segmentCount, 2);
}

TEST(InCallRecords, CleaningRemovesTagsInOrderAndCollapsesSpace)
{
    // Tags match by case and as whole words, so ENDING survives while END goes, and an age tag
    // needs both ends of its range.
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"  hello  GENDER_MALE   world AGE_30_45 END  ", "hello world"},
        {"ENDING soon END", "ENDING soon"},
        {"gender_male stays", "gender_male stays"},
        {"EMOTION_HAPPY INTENT_ASK_QUESTION SPEAKER_CHANGE\nyes\tplease", "yes please"},
        {"AGE_30 stays partly", "AGE_30 stays partly"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RLTranscriptUtils::cleanTranscriptText(c.in), c.out) << c.in.toStdString();
}

TEST(InCallRecords, MinimalContentCountsGraphemesAndPunctuation)
{
    // Up to two graphemes is minimal, as is punctuation and space of any length. The two thumbs
    // are 8 UTF-16 units but 2 graphemes; the three accented letters are 6 units but 3 graphemes.
    // An inner space counts, so "a b" has three.
    struct Case {
        QString text;
        bool minimal;
    } cases[] = {
        {"", true},       {"ok", true},        {"  .  ", true}, {"...", true}, {"?!", true},
        {"yes", false},   {"a b", false},      {"¿¡—…", true},  {"👍🏽👍🏽", true}, {"e\u0301e\u0301e\u0301", false},
        {"— ! —", true},  {"ok!", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RLTranscriptUtils::isMinimalContent(c.text), c.minimal) << c.text.toStdString();
}

TEST(InCallRecords, VADConfigHoldsTheSegmentationConstants)
{
    const RLVADConfig c;
    EXPECT_EQ(c.minBufferSize, 16000);
    EXPECT_EQ(c.maxBufferSize, 256000);
    EXPECT_EQ(c.idealBufferSize, 128000);
    EXPECT_FLOAT_EQ(c.micVADThreshold, 0.002f);
    EXPECT_EQ(c.maxSilenceFrames, 40);
    EXPECT_DOUBLE_EQ(c.micSilenceThreshold, 0.5);
    EXPECT_DOUBLE_EQ(c.micTranscribeTimeoutSec, 15.0);
    EXPECT_EQ(c.energyHistorySize, 50);
    EXPECT_EQ(c.systemSilenceFramesForSegment, 18);
}
