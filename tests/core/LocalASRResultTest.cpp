/*
 * Checks how a speech reply in JSON becomes a result object, and how its parts turn back into
 * dictionaries and JSON. Two reading styles stand side by side: fromReply tolerates missing or
 * badly typed parts and still returns a result, while the fromJson functions return no value as
 * soon as a required key is absent or has the wrong type.
 */
#include "core/LocalASRResult.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Text that is not a JSON object gives an empty object here, so a typing mistake in a test reply
// would look like the reply {}.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

TEST(LocalASRResult, ReadsRepliesLeniently)
{
    // Damage is contained at different levels. A number for age loses only that field. An object
    // with a bad token or without a value is dropped from its list, but a bare element such as 0.2
    // or "loose" empties the whole list, even though the entry before it was good.
    struct Case {
        const char *reply;
        QString transcript;
        std::optional<VoiceMetadata> metadata;
        std::optional<VoiceMetadataProbs> probs;
        QList<VoiceEntity> entities;
    } cases[] = {
        {R"({})", "", {}, {}, {}},
        {R"({"transcript": 5})", "", {}, {}, {}},
        {R"({"transcript": "hi"})", "hi", {}, {}, {}},
        {R"({"transcript": "x", "metadata": null})", "x", {}, {}, {}},
        {R"({"metadata": {"emotion": "HAPPY", "age": 30}})", "",
         VoiceMetadata{std::nullopt, std::nullopt, QStringLiteral("HAPPY"), std::nullopt}, {}, {}},
        {R"({"metadata_probs": {"emotion": [{"token": "HAPPY", "probability": 1}, {"token": 3, "probability": 0.1}],
                                "intent": [{"token": "ASK", "probability": 0.5}, 0.2],
                                "age": "nope"}})",
         "", {}, VoiceMetadataProbs{{}, {}, {MetadataProbability{QStringLiteral("HAPPY"), 1.0}}, {}}, {}},
        {R"({"entities": [{"type": "city", "value": "Paris"}, {"type": "x"}, {"type": "day", "value": "Monday"}]})", "",
         {}, {}, {VoiceEntity{"city", "Paris"}, VoiceEntity{"day", "Monday"}}},
        {R"({"entities": [{"type": "city", "value": "Paris"}, "loose"]})", "", {}, {}, {}},
        {R"({"entities": {"type": "city"}})", "", {}, {}, {}},
    };
    for (const Case &c : cases) {
        const LocalASRResult r = LocalASRResult::fromReply(parse(c.reply));
        EXPECT_EQ(r.transcript, c.transcript) << c.reply;
        EXPECT_EQ(r.metadata, c.metadata) << c.reply;
        // An absent metadata_probs gives no value at all, which differs from a present one whose
        // lists are empty.
        EXPECT_EQ(r.metadataProbs, c.probs) << c.reply;
        EXPECT_EQ(r.entities, c.entities) << c.reply;
    }
}

TEST(LocalASRResult, DictionaryForms)
{
    // Plain metadata leaves unset fields out of its dictionary, so nothing set means no keys.
    EXPECT_TRUE(VoiceMetadata{}.toDictionary().isEmpty());
    EXPECT_EQ((VoiceMetadata{QStringLiteral("adult"), std::nullopt, QStringLiteral("SAD"), std::nullopt}.toDictionary()),
              (QVariantMap{{"age", "adult"}, {"emotion", "SAD"}}));

    // Probabilities behave differently: all four keys are present even when their lists are empty.
    // The keys come back sorted because the dictionary is an ordered map.
    const QVariantMap empty = VoiceMetadataProbs{}.toDictionary();
    EXPECT_EQ(empty.keys(), (QStringList{"age", "emotion", "gender", "intent"}));
    for (const QVariant &v : empty)
        EXPECT_TRUE(v.toList().isEmpty());

    VoiceMetadataProbs probs;
    probs.gender = {{QStringLiteral("f"), 0.75}, {QStringLiteral("m"), 0.25}};
    const QVariantList gender = probs.toDictionary().value("gender").toList();
    ASSERT_EQ(gender.size(), 2);
    EXPECT_EQ(gender[0].toMap(), (QVariantMap{{"token", "f"}, {"probability", 0.75}}));
    EXPECT_EQ((VoiceEntity{"city", "Oslo"}.toDictionary()), (QVariantMap{{"type", "city"}, {"value", "Oslo"}}));
}

TEST(LocalASRResult, KeyedFormRequiresEveryKey)
{
    VoiceMetadataProbs probs;
    probs.intent = {{QStringLiteral("ASK"), 0.9}};
    EXPECT_EQ(VoiceMetadataProbs::fromJson(probs.toJson()), probs);
    // Starts from a form that was just shown to read back, so the removed key is the only possible
    // cause of the refusal.
    QJsonObject missing = probs.toJson();
    missing.remove("age");
    EXPECT_FALSE(VoiceMetadataProbs::fromJson(missing));
    EXPECT_FALSE(MetadataProbability::fromJson(parse(R"({"token": "A"})")));
    EXPECT_FALSE(MetadataProbability::fromJson(parse(R"({"token": 1, "probability": 0.1})")));
    // A whole number in the JSON is accepted as a probability and reads as 1.0.
    EXPECT_EQ(MetadataProbability::fromJson(parse(R"({"token": "A", "probability": 1})"))->probability, 1.0);
}
