/*
 * Checks how VoiceProfileService turns a reply into a VoiceProfile and when it asks the backend at
 * all. The chart parser is tested alone on JSON values; the other two tests run whole fetches
 * against a fake backend through Fetch, which waits for the completion and notes whether it came
 * synchronously. A synchronous completion without a new request means that the cache answered. The
 * tests reach the stale, fresh and empty states of the cache with store(), the fake clock and
 * clearCache().
 */
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "personalisation/VoiceProfileService.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {
// Takes a list of pairs and not a map so that the order stays as written; the parser must keep it,
// since results are compared position by position.
QJsonArray points(const QList<QPair<QString, double>> &pairs)
{
    QJsonArray out;
    for (const auto &[label, value] : pairs)
        out.append(QJsonObject{{"label", label}, {"value", value}});
    return out;
}

// Runs fetchProfile; `atOnce` tells whether the completion came before it returned.
struct Fetch {
    // Needs no lock: the completion is expected on the main thread, which is also the one that
    // waits.
    int calls = 0;
    bool atOnce = false;
    std::optional<VoiceProfile> profile;
    Fetch(VoiceProfileService &service, const QString &userId, bool force)
    {
        service.fetchProfile(userId, force, [this](const std::optional<VoiceProfile> &p) {
            EXPECT_TRUE(Dispatch::isMainThread());
            profile = p;
            ++calls;
        });
        // Read before the main loop gets a chance to run, so a count of 1 here can come only from
        // a completion called inside fetchProfile.
        atOnce = calls == 1;
        EXPECT_TRUE(waitUntil([this] { return calls == 1; }));
        // Gives a second completion the chance to run before the count is checked again.
        drainMainQueue();
        EXPECT_EQ(calls, 1);
    }
};
} // namespace

TEST(VoiceProfileService, ParseChartDataScalesBetweenTheExtremes)
{
    // Values are scaled linearly, the smallest to 0.2 and the largest to 0.9: 0.3 lies halfway
    // between 0.1 and 0.5 and becomes 0.2 + 0.5 * 0.7 = 0.55. With hardly any range, as between
    // 0.4 and 0.405 or for a single point, the result is 0.5, since a division by the range would
    // be meaningless or by zero.
    struct Case {
        const char *name;
        QJsonValue input;
        // Two kinds of bad element are treated differently. An object without a text label and a
        // numeric value is left out alone, so "mixed objects" keeps "ok" and scales it as a single
        // point. An element that is no object empties the whole result, even beside a valid one.
        QList<ChartDataPoint> expected;
    } cases[] = {
        {"spread", points({{"calm", 0.1}, {"happy", 0.3}, {"sad", 0.5}}), {{"calm", 0.2}, {"happy", 0.55}, {"sad", 0.9}}},
        {"narrow range", points({{"a", 0.4}, {"b", 0.405}}), {{"a", 0.5}, {"b", 0.5}}},
        {"one point", points({{"only", 7}}), {{"only", 0.5}}},
        {"unsorted, labels kept", points({{"Zé", 5}, {"a b", -5}, {"m", 0}}), {{"Zé", 0.9}, {"a b", 0.2}, {"m", 0.55}}},
        {"mixed objects",
         QJsonArray{QJsonObject{{"label", "ok"}, {"value", 0.3}}, QJsonObject{{"value", 0.9}},
                    QJsonObject{{"label", "text"}, {"value", "0.1"}}, QJsonObject{}},
         {{"ok", 0.5}}},
        {"a number among objects", QJsonArray{QJsonObject{{"label", "ok"}, {"value", 0.3}}, 4}, {}},
        {"a text among objects", QJsonArray{"x", QJsonObject{{"label", "ok"}, {"value", 0.3}}}, {}},
        {"no valid object", QJsonArray{QJsonObject{{"label", 1}, {"value", 1}}}, {}},
        {"empty list", QJsonArray{}, {}},
        {"an object, not a list", QJsonObject{{"label", "ok"}, {"value", 0.3}}, {}},
        {"absent", QJsonValue(QJsonValue::Undefined), {}},
    };
    for (const Case &c : cases) {
        const auto got = VoiceProfileService::parseChartData(c.input);
        // Has to be an ASSERT: the loop below indexes the expected list with positions of the
        // actual one.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.expected[i].label) << c.name;
            EXPECT_NEAR(got[i].value, c.expected[i].value, 1e-9) << c.name;
        }
    }
}

TEST(VoiceProfileService, RepliesBecomeProfilesOrNothing)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    // Two fields have the wrong type: updatedAt is a number and age holds bare numbers. The
    // expected profile lacks just these and keeps the rest, so one bad field does not cost the
    // whole profile.
    QJsonObject full{{"userId", "backend-user"},
                     {"sampleCount", 42},
                     {"createdAt", "2026-01-01"},
                     {"updatedAt", 5},
                     {"emotion", points({{"calm", 0.1}, {"happy", 0.5}})},
                     {"intent", points({{"ask", 1}})},
                     {"age", QJsonArray{1, 2}}};
    // Begins a JSON object and then closes the connection, which must be reported as a fetch error
    // and not as a parse error.
    FakeReply dropped = FakeReply::text("", 200);
    dropped.chunks = {"{\"success\""};
    dropped.closeEarly = true;
    // An empty profile object is still a success: the user id falls back to the requested one and
    // the count to 0. A count of 12.5 also becomes 0, not 12, and the status 500 of that reply
    // does not matter because its body says success.
    struct Case {
        const char *name;
        FakeReply reply;
        // Compared as a whole and not with a tolerance as in the parser's test, hence the 0.2 +
        // 0.7 in the full case: as doubles that sum is not quite 0.9.
        std::optional<VoiceProfile> expected;
        QString line;
    } cases[] = {
        {"full", FakeReply::json({{"success", true}, {"profile", full}}),
         VoiceProfile{"backend-user", 42, "2026-01-01", std::nullopt, {{"calm", 0.2}, {"happy", 0.2 + 0.7}}, {{"ask", 0.5}}, {}, {}},
         "✅ Voice profile loaded: 42 samples"},
        {"empty profile", FakeReply::json({{"success", true}, {"profile", QJsonObject{}}}),
         VoiceProfile{"device_0123456789abcdef", 0, std::nullopt, std::nullopt, {}, {}, {}, {}},
         "✅ Voice profile loaded: 0 samples"},
        {"fractional count", FakeReply::json({{"success", true}, {"profile", QJsonObject{{"sampleCount", 12.5}}}}, 500),
         VoiceProfile{"device_0123456789abcdef", 0, std::nullopt, std::nullopt, {}, {}, {}, {}}, "loaded: 0 samples"},
        {"success false", FakeReply::json({{"success", false}, {"profile", full}}), std::nullopt, "📊 No voice profile found"},
        {"profile not an object", FakeReply::json({{"success", true}, {"profile", "x"}}), std::nullopt, "📊 No voice profile found"},
        {"not JSON", FakeReply::text("<html>", 502), std::nullopt, "❌ Voice profile parse error: "},
        {"transport error", dropped, std::nullopt, "❌ Voice profile fetch error: "},
    };
    for (const Case &c : cases) {
        FakeBackend backend;
        VoiceProfileService service;
        const VoiceProfile earlier{"earlier", 1, std::nullopt, std::nullopt, {}, {}, {}, {}};
        // 1000 seconds is well past the five minutes a profile is served from the cache, so a
        // request goes out although one is stored.
        const QDateTime earlierTime = QDateTime::currentDateTime().addSecs(-1000);
        service.store(earlier, earlierTime);
        backend.voiceProfileReply(c.reply);
        ::testing::internal::CaptureStdout();
        Fetch f(service, QStringLiteral("device_0123456789abcdef"), false);
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_FALSE(f.atOnce) << c.name;
        EXPECT_EQ(f.profile, c.expected) << c.name;
        EXPECT_TRUE(printed.contains(c.line)) << c.name << printed.toStdString();
        // The log shows the first 12 characters of the id and an ellipsis; the next check keeps
        // the full id out of it.
        EXPECT_TRUE(printed.contains(QStringLiteral("📊 Fetching voice profile for device_01234…"))) << c.name;
        EXPECT_FALSE(printed.contains(QStringLiteral("device_0123456789abcdef"))) << c.name;
        // A failure leaves the old entry; a success replaces it.
        EXPECT_EQ(service.profile(), c.expected ? c.expected : std::optional(earlier)) << c.name;
        if (!c.expected) {
            // The time must stay old too, or the next call would take the old profile for a fresh
            // one and not try again.
            EXPECT_EQ(service.lastFetch(), earlierTime) << c.name;
        }
        const auto sent = backend.requestsUnder("/voice-profile/");
        // Qt's HTTP layer may send a GET again on its own when the connection ends mid-reply.
        if (c.reply.closeEarly) {
            ASSERT_GE(sent.size(), 1) << c.name;
        } else {
            ASSERT_EQ(sent.size(), 1) << c.name;
        }
        EXPECT_EQ(sent[0].path, QStringLiteral("/voice-profile/device_0123456789abcdef"));
        // The path names the user asked for, the header this device; the two ids need not be the
        // same.
        EXPECT_EQ(sent[0].header("X-Device-Id"), DeviceIdManager::shared().deviceId().toUtf8());
    }
    UserDefaults::setStandard(nullptr);
}

TEST(VoiceProfileService, CacheServesAnyUserForFiveMinutesUnlessForced)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    FakeScheduler clock;
    VoiceProfileService service;
    // Counts from the start of the test, so the expected numbers below add up from step to step.
    const auto fetches = [&] { return backend.requestsUnder("/voice-profile/").size(); };
    backend.voiceProfileReply(FakeReply::json({{"success", true}, {"profile", QJsonObject{{"sampleCount", 3}}}}));

    Fetch first(service, QStringLiteral("device_a"), false);
    ASSERT_TRUE(first.profile);
    EXPECT_EQ(first.profile->userId, QStringLiteral("device_a"));
    EXPECT_EQ(service.lastFetch(), clock.now());
    // One second short of the limit of 300; the further second below makes the entry stale.
    clock.advance(299);
    ::testing::internal::CaptureStdout();
    // Asks for device_b but gets the profile of device_a, as the cache is not kept per user. A
    // caller that switches users has to force the fetch or clear the cache first.
    Fetch other(service, QStringLiteral("device_b"), false);
    // A cache hit writes nothing to the log.
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().empty());
    EXPECT_TRUE(other.atOnce);
    EXPECT_EQ(other.profile, first.profile);
    EXPECT_EQ(fetches(), 1);

    // Forced: a request even with a fresh cache; a failure then keeps the cache.
    backend.voiceProfileReply(FakeReply::json({{"success", false}}));
    Fetch forced(service, QStringLiteral("device_a"), true);
    EXPECT_EQ(forced.profile, std::nullopt);
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(service.profile(), first.profile);

    // Stale, then cleared: each sends a request.
    clock.advance(1);
    // Now 299 + 1 = 300 seconds have passed since the first fetch; the failed forced one did not
    // renew the time.
    Fetch stale(service, QStringLiteral("device_a"), false);
    EXPECT_EQ(fetches(), 3);
    backend.voiceProfileReply(FakeReply::json({{"success", true}, {"profile", QJsonObject{{"sampleCount", 9}}}}));
    service.clearCache();
    EXPECT_EQ(service.profile(), std::nullopt);
    Fetch cleared(service, QStringLiteral("device_a"), false);
    EXPECT_EQ(fetches(), 4);
    // 9 comes from the latest reply; the cached profile had 3.
    EXPECT_EQ(cleared.profile->sampleCount, 9);
    UserDefaults::setStandard(nullptr);
}
