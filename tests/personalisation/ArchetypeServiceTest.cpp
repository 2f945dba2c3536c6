/*
 * Runs ArchetypeService and PersonalityService against a fake HTTP backend and checks what reaches
 * the caller, the cache and the stored defaults. Requests finish asynchronously: a Wait records
 * the completion's outcome and the test polls it with waitUntil. An archetype is answered from a
 * fresh cache, else from the stored copy with a background fetch, else from the fetch itself; a
 * failed fetch falls back to the built-in default only when no real archetype is held. The
 * standard UserDefaults is process-wide, so each test installs its own store and removes it at the
 * end.
 */
#include "accounts/FirebaseAuthService.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/ArchetypeService.h"
#include "personalisation/PersonalityService.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <mutex>

namespace {
// Collects the outcome of one asynchronous call. The mutex guards the fields because the
// completion may run on a thread other than the polling one.
template <typename Outcome> struct Wait {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    int calls = 0;
    std::function<void(const Outcome &)> completion()
    {
        // Captures this, so the Wait has to stay alive until the completion has run; the tests
        // poll done before it goes out of scope.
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
    // The service reads and writes the standard store, so that is pointed at this local one;
    // resetting it at the end keeps later code from reaching a destroyed object.
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    // Only a JSON true counts as success: the text "true" fails even with an archetype beside it.
    // The backend's error is passed on when it is text, and a number such as 3 gives the general
    // message instead.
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
    // One service serves all the rows, with the success first, so the checks after the loop can
    // show that the five failures left a1 in place.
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
    // One request per row: a failure is not retried, and the cached success does not keep later
    // classifications from being sent.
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
    // An empty personality is an error even with success true, and the error text in the body is
    // used despite the 503 status. The success stands last; it replaces the stored text, which the
    // final check waits for.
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
    // The first request, sent while the store still held "Old.", shows which text goes along as
    // the current one.
    const QJsonObject sent = backend.requestsUnder("/refresh-personality/dev_1").value(0).json();
    EXPECT_EQ(sent, (QJsonObject{{"user_id", "dev_1"}, {"voice_profile_summary", "Mood: Calm"}, {"current_personality", "Old."}}));
    // Polled, so the check holds whether the text is stored before or after the completion runs.
    ASSERT_TRUE(waitUntil([&] { return defaults.stringForKey("vesk_user_personality") == QLatin1String("New and direct."); }));
    UserDefaults::setStandard(nullptr);
}

namespace {
// A fresh store, backend and clock for each archetype test, signed out.
struct ArchetypeRig {
    UserDefaults defaults;
    FakeBackend backend;
    FakeScheduler clock;
    ArchetypeService service;
    ArchetypeRig()
    {
        UserDefaults::setStandard(&defaults);
        // The auth service is shared across tests, so a user left signed in would put a token on
        // these requests.
        FirebaseAuthService::shared().signOut();
    }
    ~ArchetypeRig() { UserDefaults::setStandard(nullptr); }

    // getArchetype's outcome; `atOnce` tells whether it came before getArchetype returned.
    std::optional<Archetype> get(bool *atOnce = nullptr)
    {
        Wait<Archetype> wait;
        service.getArchetype(QStringLiteral("device_0123456789abcdef"), wait.completion());
        // Read before any polling; later a reply from the network could have filled wait as well.
        if (atOnce)
            *atOnce = wait.done();
        if (!waitUntil([&] { return wait.done(); }))
            return std::nullopt;
        EXPECT_EQ(wait.calls, 1);
        return wait.outcome;
    }
    // Classifications go to /classify-archetype/, which does not match, so only archetype fetches
    // are counted.
    int fetches() const { return int(backend.requestsUnder("/archetype/").size()); }
    // Waits until `count` fetches have ended and been handled, then until a classification sent
    // afterwards has completed.
    void settle(int count = 1)
    {
        // count is the total since the rig was made, not the number of new fetches, so a test's
        // second fetch needs settle(2).
        ASSERT_TRUE(backend.peer().waitForExchangesUnder(count, "/archetype/"));
        // A failed classification changes neither cache nor store, so it can mark a point in time
        // without disturbing what the test looks at.
        backend.classifyReply(FakeReply::json({{"success", false}}));
        Wait<ArchetypeService::Outcome> wait;
        service.classifyArchetype(QStringLiteral("device_0123456789abcdef"), wait.completion());
        ASSERT_TRUE(waitUntil([&] { return wait.done(); }));
    }
};

Archetype archetypeWithId(const QString &id)
{
    return *Archetype::fromJson(FakeBackend::archetypeJson(id));
}
} // namespace

TEST(ArchetypeService, FetchRepliesFillTheCacheOrFallBackToTheDefault)
{
    QJsonObject withoutStyle = FakeBackend::archetypeJson(QStringLiteral("a1"));
    withoutStyle.remove(QStringLiteral("style_prompt"));
    FakeReply dropped = FakeReply::text("", 200);
    // Sends the start of a JSON body and then cuts the connection, so the client sees a transport
    // error rather than a complete but malformed reply.
    dropped.chunks = {"{\"success\": tr"};
    dropped.closeEarly = true;
    // The body decides, not the HTTP status: success true with a 503 is accepted. isDefault counts
    // only as a JSON true, so the text "true" is read as false. An archetype marked default goes
    // into the cache but not the store, and a failed fetch caches the built-in
    // thoughtful_communicator, likewise unstored. Empty bodies and success false print no line.
    struct Case {
        const char *name;
        FakeReply reply;
        QString archetypeId; // what the caller receives and the cache holds
        bool isDefault;
        bool stored;
        QString line; // printed; empty: neither a loaded nor a failure line
    } cases[] = {
        {"marked default", FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}, {"isDefault", true}}),
         "a1", true, false, "🎭 Archetype loaded: 🎯 The Direct Driver (default: true)"},
        {"flag absent", FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}}),
         "a1", false, true, "🎭 Archetype loaded: 🎯 The Direct Driver (default: false)"},
        {"flag as text", FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}, {"isDefault", "true"}}),
         "a1", false, true, "(default: false)"},
        {"no style prompt", FakeReply::json({{"success", true}, {"archetype", withoutStyle}}),
         "thoughtful_communicator", true, false, "❌ Failed to parse archetype: "},
        {"success false", FakeReply::json({{"success", false}, {"archetype", FakeBackend::archetypeJson("a1")}}),
         "thoughtful_communicator", true, false, ""},
        {"success false, error status", FakeReply::json({{"success", false}}, 500), "thoughtful_communicator", true, false, ""},
        {"success true, error status", FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}}, 503),
         "a1", false, true, "(default: false)"},
        {"not JSON", FakeReply::text("<html>", 502), "thoughtful_communicator", true, false, "❌ Failed to parse archetype: "},
        {"empty body", FakeReply::text("", 200), "thoughtful_communicator", true, false, ""},
        {"transport error", dropped, "thoughtful_communicator", true, false, "❌ Failed to fetch archetype: "},
    };
    for (const Case &c : cases) {
        // A new rig for each row starts with nothing cached or stored; otherwise an earlier a1
        // would be kept when a later reply fails.
        ArchetypeRig rig;
        rig.backend.archetypeReply(c.reply);
        ::testing::internal::CaptureStdout();
        const auto got = rig.get();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->archetypeId, c.archetypeId) << c.name;
        EXPECT_EQ(rig.service.cachedArchetype(), got) << c.name;
        EXPECT_EQ(rig.service.isDefault(), c.isDefault) << c.name;
        EXPECT_EQ(ArchetypeService::storedArchetype().has_value(), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(ArchetypeService::storedArchetype(), got) << c.name;
        }
        const QString printed = QString::fromStdString(out);
        if (c.line.isEmpty()) {
            EXPECT_FALSE(printed.contains(u"🎭") || printed.contains(u"❌")) << c.name << printed.toStdString();
        } else {
            EXPECT_TRUE(printed.contains(c.line)) << c.name << printed.toStdString();
        }
        const auto sent = rig.backend.requestsUnder("/archetype/");
        // Qt's HTTP layer may send a GET again on its own when the connection ends mid-reply.
        if (c.reply.closeEarly) {
            ASSERT_GE(sent.size(), 1) << c.name;
        } else {
            ASSERT_EQ(sent.size(), 1) << c.name;
        }
        EXPECT_EQ(sent[0].path, QStringLiteral("/archetype/device_0123456789abcdef"));
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_TRUE(sent[0].header("Authorization").isEmpty()) << c.name;
    }
}

TEST(ArchetypeService, CacheAndStoredCopyAnswerAtOnce)
{
    ArchetypeRig rig;
    // Nothing cached or stored: the request's outcome, then the cache for 300 s.
    bool atOnce = true;
    EXPECT_EQ(rig.get(&atOnce)->archetypeId, QStringLiteral("direct_driver"));
    EXPECT_FALSE(atOnce);
    // Leaves the entry 299 s old, one second inside its lifetime; the 2 s added further down make
    // it 301 s and stale.
    rig.clock.advance(299);
    EXPECT_EQ(rig.get(&atOnce)->archetypeId, QStringLiteral("direct_driver"));
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(rig.fetches(), 1);

    // Stale cache with a stored copy: the stored copy at once, one background GET whose result
    // refreshes the cache and the store but reaches no caller.
    ArchetypeService::setStoredArchetype(archetypeWithId(QStringLiteral("stored1")));
    rig.backend.archetypeReply(FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("newer")}}));
    rig.clock.advance(2);
    EXPECT_EQ(rig.get(&atOnce)->archetypeId, QStringLiteral("stored1"));
    EXPECT_TRUE(atOnce);
    rig.settle(2);
    EXPECT_EQ(rig.fetches(), 2);
    // The reply may still be on its way through the client when the peer has written it.
    ASSERT_TRUE(waitUntil([&] {
        const auto cached = rig.service.cachedArchetype();
        const auto stored = ArchetypeService::storedArchetype();
        return cached && cached->archetypeId == QStringLiteral("newer") && stored
            && stored->archetypeId == QStringLiteral("newer");
    }));
    EXPECT_EQ(ArchetypeService::storedArchetype()->archetypeId, QStringLiteral("newer"));
    // The clock has not moved since the 2 s step, so this shows the fetch time was renewed and not
    // kept from the first fetch.
    EXPECT_EQ(rig.service.lastFetchTime(), rig.clock.now());
}

TEST(ArchetypeService, AFailedFetchKeepsTheUsersRealArchetype)
{
    // Background GET after a stored-copy hit fails: the stored archetype stays in the cache.
    {
        ArchetypeRig rig;
        const Archetype mine = archetypeWithId(QStringLiteral("mine"));
        ArchetypeService::setStoredArchetype(mine);
        rig.backend.archetypeReply(FakeReply::json({{"success", false}}, 503));
        EXPECT_EQ(rig.get(), mine);
        rig.settle();
        EXPECT_EQ(rig.fetches(), 1);
        EXPECT_EQ(rig.service.cachedArchetype(), mine);
        EXPECT_FALSE(rig.service.isDefault());
        EXPECT_EQ(rig.service.getStylePrompt(), mine.stylePrompt);
        // The failed fetch does not make the cached copy stale: 100 s later it still answers, and
        // no second GET goes out.
        rig.clock.advance(100);
        EXPECT_EQ(rig.get(), mine);
        EXPECT_EQ(rig.fetches(), 1);
    }
    // A stale real cache with nothing stored survives a failed fetch, and the caller gets it.
    {
        ArchetypeRig rig;
        EXPECT_EQ(rig.get()->archetypeId, QStringLiteral("direct_driver"));
        // The first fetch also stored its archetype, so that copy is removed to leave the cache as
        // the only source.
        ArchetypeService::setStoredArchetype(std::nullopt);
        EXPECT_EQ(rig.defaults.typeOf(UserPreferences::userArchetypeKey), UserDefaults::Type::None);
        rig.clock.advance(301);
        rig.backend.archetypeReply(FakeReply::text("", 200));
        EXPECT_EQ(rig.get()->archetypeId, QStringLiteral("direct_driver"));
        EXPECT_FALSE(rig.service.isDefault());
    }
}

TEST(ArchetypeService, CurrentArchetypeAndStylePromptWithoutNetwork)
{
    ArchetypeRig rig;
    // Nothing cached or stored: the built-in default, but no style prompt.
    EXPECT_EQ(rig.service.getStylePrompt(), std::nullopt);
    const Archetype current = rig.service.getCurrentArchetype();
    EXPECT_EQ(current.archetypeId, QStringLiteral("thoughtful_communicator"));
    EXPECT_EQ(current.name, QStringLiteral("The Thoughtful Communicator"));
    EXPECT_EQ(current.emoji, QStringLiteral("💭"));
    EXPECT_EQ(current.confidence, 0.3);
    EXPECT_EQ(current.traits, (QStringList{"balanced", "adaptable", "clear"}));
    EXPECT_EQ(current.stylePrompt,
              QStringLiteral("Be thorough but clear. Take time to explain well. Balance detail with readability."));
    // A stored copy that does not decode counts as none.
    rig.defaults.set(UserPreferences::userArchetypeKey, QByteArray("{\"name\": 3}"));
    EXPECT_EQ(ArchetypeService::storedArchetype(), std::nullopt);
    EXPECT_EQ(rig.service.getStylePrompt(), std::nullopt);
    // The stored copy, then the cache, take precedence; clearCache keeps the stored copy.
    const Archetype stored = archetypeWithId(QStringLiteral("stored1"));
    ArchetypeService::setStoredArchetype(stored);
    EXPECT_EQ(rig.service.getCurrentArchetype(), stored);
    EXPECT_EQ(rig.service.getStylePrompt(), QStringLiteral("Be brief."));
    // Marked default, so a1 reaches the cache but leaves stored1 in the store; the two then
    // differ, and clearCache can be seen to bring stored1 back.
    rig.backend.archetypeReply(FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson("a1")}, {"isDefault", true}}));
    rig.clock.advance(1);
    // Answered by stored1, so the result is not needed; the call is made for the background fetch
    // it starts.
    rig.get();
    rig.settle();
    // The fetch's reply may still be on its way through the client when the classification's is back.
    ASSERT_TRUE(waitUntil([&] { return rig.service.getCurrentArchetype().archetypeId == QStringLiteral("a1"); }));
    rig.service.clearCache();
    EXPECT_EQ(rig.service.cachedArchetype(), std::nullopt);
    EXPECT_EQ(rig.service.lastFetchTime(), std::nullopt);
    EXPECT_EQ(rig.service.getCurrentArchetype(), stored);
    EXPECT_EQ(rig.defaults.typeOf(UserPreferences::userArchetypeKey), UserDefaults::Type::Data);
    // The single fetch is the one started by get: getCurrentArchetype, getStylePrompt and
    // clearCache send none.
    EXPECT_EQ(rig.fetches(), 1);
}

TEST(ArchetypeService, BackendRequestsCarryTheSignedInToken)
{
    ArchetypeRig rig;
    User u;
    u.localId = QStringLiteral("acct");
    u.idToken = QStringLiteral("tok-7");
    // Set after the rig is built, because its constructor signs out.
    FirebaseAuthService::shared().setCurrentUser(u);
    // With nothing cached or stored this waits for the GET, and settle then adds the
    // classification, which makes the two requests counted below.
    rig.get();
    rig.settle();
    // The captured requests stay with the backend, so signing out first does not affect the checks
    // and leaves no user behind for later tests.
    FirebaseAuthService::shared().signOut();
    for (const CapturedRequest &r : rig.backend.peer().requests())
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-7") << r.path.toStdString();
    EXPECT_EQ(rig.backend.peer().requests().size(), 2);
}
