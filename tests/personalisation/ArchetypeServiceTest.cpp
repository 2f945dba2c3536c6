#include "core/UserDefaults.h"
#include "personalisation/ArchetypeService.h"
#include "personalisation/PersonalityService.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <mutex>

namespace {
template <typename Outcome> struct Wait {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    int calls = 0;
    std::function<void(const Outcome &)> completion()
    {
        return [this](const Outcome &o) {
            std::lock_guard lock(mutex);
            outcome = o;
            ++calls;
        };
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }
};
} // namespace

TEST(ArchetypeService, ClassificationOutcomes)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<QString> error; // nothing: success
    } cases[] = {
        {"success", FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}}), std::nullopt},
        {"failure with error text", FakeReply::json({{"success", false}, {"error", "not enough data"}}), "not enough data"},
        {"failure with numeric error", FakeReply::json({{"success", false}, {"error", 3}}), "Classification failed"},
        {"success without archetype", FakeReply::json({{"success", true}}), "Classification failed"},
        {"success as text", FakeReply::json({{"success", "true"}, {"archetype", FakeBackend::archetypeJson()}}),
         "Classification failed"},
        {"empty body", FakeReply::text("", 200), "No data received"},
    };
    ArchetypeService service;
    for (const Case &c : cases) {
        backend.classifyReply(c.reply);
        Wait<ArchetypeService::Outcome> wait;
        service.classifyArchetype(QStringLiteral("device_0123456789abcdef"), wait.completion());
        ASSERT_TRUE(waitUntil([&] { return wait.done(); })) << c.name;
        EXPECT_EQ(wait.calls, 1);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<ServiceError>(*wait.outcome)) << c.name;
            EXPECT_EQ(std::get<ServiceError>(*wait.outcome).description, *c.error) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<Archetype>(*wait.outcome)) << c.name;
        }
    }
    // The one success stays cached and stored; failures changed nothing.
    ASSERT_TRUE(service.cachedArchetype());
    EXPECT_EQ(service.cachedArchetype()->archetypeId, QStringLiteral("a1"));
    EXPECT_EQ(ArchetypeService::storedArchetype(), service.cachedArchetype());
    EXPECT_EQ(backend.requestsUnder("/classify-archetype/device_0123456789abcdef").size(), std::size(cases));
    EXPECT_TRUE(backend.requestsUnder("/classify-archetype/")[0].body.isEmpty());
    UserDefaults::setStandard(nullptr);
}

TEST(PersonalityService, RefreshStoresTheNewTextOrReportsWhyNot)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setString(QStringLiteral("vesk_user_personality"), QStringLiteral("Old."));
    FakeBackend backend;
    struct Case {
        FakeReply reply;
        std::optional<QString> error;
    } cases[] = {
        {FakeReply::json({{"success", true}, {"personality", ""}}), "Refresh returned empty"},
        {FakeReply::json({{"success", false}, {"error", "busy"}}, 503), "busy"},
        {FakeReply::text("oops", 200), "Invalid response"},
        {FakeReply::json({{"success", true}, {"personality", "New and direct."}}), std::nullopt},
    };
    for (const Case &c : cases) {
        backend.personalityReply(c.reply);
        Wait<PersonalityService::Outcome> wait;
        PersonalityService::shared().refreshPersonality(QStringLiteral("dev_1"), QStringLiteral("Mood: Calm"),
                                                        wait.completion());
        ASSERT_TRUE(waitUntil([&] { return wait.done(); }));
        if (c.error)
            EXPECT_EQ(std::get<ServiceError>(*wait.outcome).description, *c.error);
        else
            EXPECT_EQ(std::get<QString>(*wait.outcome), QStringLiteral("New and direct."));
    }
    const QJsonObject sent = backend.requestsUnder("/refresh-personality/dev_1").value(0).json();
    EXPECT_EQ(sent, (QJsonObject{{"user_id", "dev_1"}, {"voice_profile_summary", "Mood: Calm"}, {"current_personality", "Old."}}));
    ASSERT_TRUE(waitUntil([&] { return defaults.stringForKey("vesk_user_personality") == QLatin1String("New and direct."); }));
    UserDefaults::setStandard(nullptr);
}
