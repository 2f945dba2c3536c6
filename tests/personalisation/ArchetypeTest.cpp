/*
 * Checks that an archetype is decoded from JSON as a whole or not at all: a record with its six
 * keys decodes, ignores an extra key and survives a round trip through bytes, while a missing,
 * null or wrongly typed value gives no result.
 */
#include "personalisation/Archetype.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(Archetype, DecodesOnlyCompleteRecords)
{
    const QJsonObject full{{"archetype_id", "a"}, {"name", "N"},          {"emoji", "💭"},
                           {"confidence", 1},     {"traits", QJsonArray{"x", "y"}}, {"style_prompt", ""},
                           {"extra", true}};
    const auto a = Archetype::fromJson(full);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->confidence, 1.0);
    EXPECT_EQ(a->traits, (QStringList{"x", "y"}));
    EXPECT_EQ(a->stylePrompt, QString());
    EXPECT_EQ(Archetype::fromJsonData(a->toJsonData()), a);

    for (const char *key : {"archetype_id", "name", "emoji", "confidence", "traits", "style_prompt"}) {
        // Both variants start from a fresh copy of the full record, so a single key is at fault at
        // a time.
        QJsonObject missing = full;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(Archetype::fromJson(missing)) << key;
        QJsonObject null = full;
        null.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_FALSE(Archetype::fromJson(null)) << key;
    }
    QJsonObject badTrait = full;
    // One number among the strings rejects the whole record; the bad trait is not dropped from the
    // list.
    badTrait.insert("traits", QJsonArray{"x", 2});
    EXPECT_FALSE(Archetype::fromJson(badTrait));
    EXPECT_FALSE(Archetype::fromJsonData("not json"));
}
