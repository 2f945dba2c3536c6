/*
 * Checks how UserPreferences reads its prompt and temperature tables, the location text and the
 * archetype from UserDefaults. The fixture installs a store of its own as the standard one, tests
 * write to it directly or through the setters, and the getters are then compared with the default
 * tables. Stored entries lie over the defaults, and a value that can't be decoded counts as not
 * stored.
 */
#include "CoreTestPrinters.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// GoogleTest builds a new fixture for each test, so each starts with a fresh store, while prefs
// refers to the shared object. TearDown has to clear the standard pointer before the defaults
// member is destroyed, or it would point at a dead object.
class UserPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    // The JSON is stored as bytes on purpose: the same text stored as a QString is not decoded, as
    // UndecodableValuesFallBackToDefaults shows.
    void storeJson(const QString &key, const QByteArray &json) { defaults.set(key, QVariant(json)); }

    UserDefaults defaults;
    UserPreferences &prefs = UserPreferences::shared();
};
} // namespace

TEST_F(UserPreferencesTest, NothingStoredGivesTheDefaultTables)
{
    EXPECT_EQ(prefs.customPrompts(), UserPreferences::defaultModePrompts());
    EXPECT_EQ(prefs.customPrompts().size(), 9);
    EXPECT_EQ(prefs.modeTemperatures().size(), 9);
    EXPECT_DOUBLE_EQ(prefs.modeTemperatures().value("draw"), 0.9);
    EXPECT_EQ(prefs.rellumoPrompts().keys(), (QStringList{"meeting", "sales_call"}));
    for (const QString &mode : UserPreferences::defaultModePrompts().keys()) {
        EXPECT_FALSE(prefs.hasCustomPrompt(mode));
        EXPECT_FALSE(prefs.hasCustomTemperature(mode));
    }
    EXPECT_FALSE(prefs.hasPersonality());
}

TEST_F(UserPreferencesTest, StoredPromptsOverlayTheDefaults)
{
    // One key replaces a default and the other is new, so the table grows from 9 entries to 10.
    storeJson(UserPreferences::customPromptsKey, R"({"email":"Short please","poem":"Rhyme it"})");
    const auto prompts = prefs.customPrompts();
    EXPECT_EQ(prompts.size(), 10);
    EXPECT_EQ(prompts.value("email"), "Short please");
    EXPECT_EQ(prompts.value("chat"), UserPreferences::defaultModePrompts().value("chat"));
    EXPECT_TRUE(prefs.hasCustomPrompt("email"));
    EXPECT_FALSE(prefs.hasCustomPrompt("chat"));
    EXPECT_TRUE(prefs.hasCustomPrompt("poem"));

    // A table equal to the defaults is still written as data, yet email no longer counts as
    // custom: the answer comes from comparing the text, not from the key being present.
    QMap<QString, QString> same = prefs.customPrompts();
    same.remove("poem");
    same["email"] = UserPreferences::defaultModePrompts().value("email");
    prefs.setCustomPrompts(same);
    EXPECT_EQ(defaults.typeOf(UserPreferences::customPromptsKey), UserDefaults::Type::Data);
    EXPECT_FALSE(prefs.hasCustomPrompt("email"));
}

TEST_F(UserPreferencesTest, CustomTemperatureNeedsMoreThanOneHundredthDifference)
{
    struct Case {
        const char *mode;
        double stored;
        bool custom;
    };
    // The default for email is 0.3, so 0.305 is 0.005 away and not custom, while 0.32 is 0.02 away
    // and custom. The newmode rows fit a baseline of 0.5. In each row the stored number is read
    // back unchanged, custom or not.
    for (const Case c : {Case{"email", 0.305, false}, Case{"email", 0.32, true}, Case{"newmode", 0.51, false},
             Case{"newmode", 0.52, true}}) {
        prefs.setModeTemperatures({{c.mode, c.stored}});
        EXPECT_EQ(prefs.hasCustomTemperature(c.mode), c.custom) << c.mode << " " << c.stored;
        EXPECT_DOUBLE_EQ(prefs.modeTemperatures().value(c.mode), c.stored);
    }
}

TEST_F(UserPreferencesTest, UndecodableValuesFallBackToDefaults)
{
    // Four ways to fail: good JSON held as a string instead of bytes, an array where an object is
    // needed, text that isn't JSON, and an object whose value is a number. Each gives the complete
    // default table.
    for (const QVariant &bad : {QVariant(QString(R"({"email":"x"})")), QVariant(QByteArray("[1,2]")),
             QVariant(QByteArray("not json")), QVariant(QByteArray(R"({"email":5})"))}) {
        defaults.set(UserPreferences::customPromptsKey, bad);
        EXPECT_EQ(prefs.customPrompts(), UserPreferences::defaultModePrompts());
        EXPECT_FALSE(prefs.hasCustomPrompt("email"));
    }
    storeJson(UserPreferences::modeTemperaturesKey, R"({"email":"hot"})");
    EXPECT_DOUBLE_EQ(prefs.modeTemperatures().value("email"), 0.3);
    EXPECT_FALSE(prefs.hasCustomTemperature("email"));
}

TEST_F(UserPreferencesTest, RemovingTheKeyRestoresDefaults)
{
    // Only meeting is stored, yet two prompts are read, since sales_call is filled in from the
    // defaults.
    prefs.setRellumoPrompts({{"meeting", "Take minutes"}});
    EXPECT_EQ(prefs.rellumoPrompts().value("meeting"), "Take minutes");
    EXPECT_EQ(prefs.rellumoPrompts().size(), 2);
    defaults.removeObject(UserPreferences::rellumoPromptsKey);
    EXPECT_EQ(prefs.rellumoPrompts(), UserPreferences::defaultRellumoPrompts());
}

TEST_F(UserPreferencesTest, DisplayLocationFallsBackToCityThenText)
{
    // The values are added from the weakest to the strongest, so the city is still stored when the
    // full location wins over it.
    EXPECT_EQ(prefs.displayLocation(), "Location not set");
    defaults.setString(UserPreferences::userCityKey, "Lyon");
    EXPECT_EQ(prefs.displayLocation(), "Lyon");
    defaults.setString(UserPreferences::userLocationKey, "Lyon, Auvergne-Rhône-Alpes, France");
    EXPECT_EQ(prefs.displayLocation(), "Lyon, Auvergne-Rhône-Alpes, France");
}

TEST_F(UserPreferencesTest, ArchetypeIsStoredAsJsonDataAndRemovedByNone)
{
    const QJsonObject archetype{{"archetype_id", "a1"}, {"name", "Sage"}, {"emoji", "🦉"}, {"confidence", 0.8},
        {"traits", QJsonArray{"calm"}}, {"style_prompt", "Be wise"}};
    prefs.setUserArchetypeJson(archetype);
    EXPECT_EQ(defaults.typeOf(UserPreferences::userArchetypeKey), UserDefaults::Type::Data);
    EXPECT_EQ(prefs.userArchetypeJson(), archetype);
    // Passing no archetype removes the key itself instead of storing an empty value, so contains()
    // is false afterwards.
    prefs.setUserArchetypeJson(std::nullopt);
    EXPECT_FALSE(defaults.contains(UserPreferences::userArchetypeKey));
    EXPECT_EQ(prefs.userArchetypeJson(), std::nullopt);
}
