/*
 * Drives the presence service against a fake HTTP peer on a virtual clock. Starting sends a
 * heartbeat at once, then asks for the online list every 10 s and repeats the heartbeat every 30
 * s; stopping ends both and reports the device offline. The tests count requests per path to pin
 * that rhythm, then feed the list good, odd and broken replies. A list that is accepted is stored
 * and goes to both the update callback and the caller's completion, while a refused one leaves the
 * stored list as it was.
 */
#include "calls/PresenceService.h"

#include "core/UserDefaults.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

const QString kDevice = QStringLiteral("device_0123456789abcdef");

// Gives each test a running peer with working default routes and a service with a fixed device ID.
// Updates are counted and the last one kept, so a test can tell "not called" from "called with the
// same list".
class PresenceServiceTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    UserDefaults defaults;
    FakeBackend backend;
    std::unique_ptr<PresenceService> presence;
    int updates = 0;
    QList<OnlineUser> lastUpdate;

    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        backend.peer().route("POST", "/presence/heartbeat", FakeReply::json({{"success", true}}));
        backend.peer().route("POST", "/presence/offline", FakeReply::json({{"success", true}}));
        // An empty list is the default answer; a test that needs another one sets the route again
        // before its request.
        onlineReply(FakeReply::json({{"users", QJsonArray{}}}));
        presence = std::make_unique<PresenceService>();
        presence->deviceIdProvider = [] { return kDevice; };
        presence->onUsersUpdated = [this](const QList<OnlineUser> &users) {
            ++updates;
            lastUpdate = users;
        };
    }
    void TearDown() override
    {
        // The service goes first, while the defaults it may read are still installed.
        presence.reset();
        UserDefaults::setStandard(nullptr);
    }

    void onlineReply(FakeReply reply) { backend.peer().route("GET", "/presence/online", std::move(reply)); }
    int count(const QString &path) { return backend.peer().requestCount(path); }
    // Waits for the exchanges expected so far and then for any other one under way, so none of
    // them times out when virtual time moves on and an extra one is counted too.
    void expectCounts(int heartbeats, int lists)
    {
        EXPECT_TRUE(backend.peer().waitForExchanges(heartbeats, "/presence/heartbeat"));
        EXPECT_TRUE(backend.peer().waitForExchanges(lists, "/presence/online"));
        EXPECT_TRUE(clock.waitForExchanges());
        EXPECT_EQ(count("/presence/heartbeat"), heartbeats) << "at " << clock.uptime();
        EXPECT_EQ(count("/presence/online"), lists) << "at " << clock.uptime();
    }

    // Fetches the list and waits for the completion.
    QList<OnlineUser> fetch()
    {
        // The completion writes into this local, so the helper waits for it before returning. An
        // empty result may be an empty list or a failed exchange; callers tell them apart through
        // onlineUsers() and the update count.
        std::optional<QList<OnlineUser>> got;
        presence->fetchOnlineUsers([&](const QList<OnlineUser> &users) { got = users; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        return got.value_or(QList<OnlineUser>{});
    }
};

// An empty name leaves the member out altogether, as in a record of a user without one.
QJsonObject user(const QString &deviceId, const QString &name = {})
{
    QJsonObject o{{"deviceId", deviceId}, {"userId", "u-" + deviceId}, {"lastSeen", 1700000000}};
    if (!name.isEmpty())
        o.insert("userName", name);
    return o;
}

} // namespace

TEST_F(PresenceServiceTest, HeartbeatAtOnceThenListEveryTenSecondsAndHeartbeatEveryThirty)
{
    defaults.setString("vesk_user_name", "Ann");
    presence->startPresence();
    EXPECT_TRUE(presence->isRunning());
    // The heartbeat is immediate, but the first list comes only after a full period.
    expectCounts(1, 0);
    // The optional is read without a test of its own, which is fine only because expectCounts has
    // just waited for the request.
    const CapturedRequest beat = *backend.peer().lastRequest("/presence/heartbeat");
    EXPECT_EQ(beat.method, "POST");
    EXPECT_EQ(beat.header("Content-Type"), "application/json");
    // The device ID is sent as the user ID too.
    EXPECT_EQ(beat.json(), (QJsonObject{{"userId", kDevice}, {"deviceId", kDevice}, {"userName", "Ann"}}));

    // Just short of the period and then onto it, so a timer that fires early is caught as well.
    clock.advance(9.9);
    expectCounts(1, 0);
    clock.advance(0.1);
    expectCounts(1, 1);
    const CapturedRequest list = *backend.peer().lastRequest("/presence/online");
    EXPECT_EQ(list.method, "GET");
    EXPECT_EQ(list.query.queryItemValue("excludeDeviceId"), kDevice);
    clock.advance(10);
    expectCounts(1, 2);
    clock.advance(10);
    // Both timers fall due at 30 s: the second heartbeat goes out along with the third list.
    expectCounts(2, 3);
    // Ten seconds at a time: a longer jump would also pass the deadline of a list still on its way.
    clock.advance(10);
    expectCounts(2, 4);
    clock.advance(10);
    expectCounts(2, 5);
    clock.advance(10);
    expectCounts(3, 6);
}

TEST_F(PresenceServiceTest, StartingAgainReplacesTheTimersAndSendsOneMoreHeartbeat)
{
    presence->startPresence();
    expectCounts(1, 0);
    // Restart halfway through a list period: the old ticks would come at 10, 20 and 30 s, the new
    // ones at 15, 25 and 35 s.
    clock.advance(5);
    presence->startPresence();
    expectCounts(2, 0);
    clock.advance(5); // the first start's list tick is gone
    expectCounts(2, 0);
    clock.advance(5);
    expectCounts(2, 1);
    clock.advance(10);
    expectCounts(2, 2);
    clock.advance(10); // 30 s after the second start
    // Had the first start's heartbeat timer survived, its beat 25 s after the second start would
    // make this 4.
    expectCounts(3, 3);
}

TEST_F(PresenceServiceTest, RequestsCarryTheAccountTokenOnlyWhenSignedIn)
{
    presence->idToken = [] { return std::optional<QString>("id-token-3"); };
    presence->startPresence();
    expectCounts(1, 0);
    fetch();
    presence->stopPresence();
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/presence/offline"));
    for (const QString path : {"/presence/heartbeat", "/presence/online", "/presence/offline"})
        EXPECT_EQ(backend.peer().lastRequest(path)->header("Authorization"), "Bearer id-token-3") << path.toStdString();
    // The token is asked for at each request, so a sign-out takes effect on the next one without a
    // restart.
    presence->idToken = [] { return std::optional<QString>(); };
    fetch();
    EXPECT_EQ(backend.peer().lastRequest("/presence/online")->header("Authorization"), "");
}

TEST_F(PresenceServiceTest, StopEndsBothTimersAndGoesOffline)
{
    presence->startPresence();
    expectCounts(1, 0);
    presence->stopPresence();
    EXPECT_FALSE(presence->isRunning());
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/presence/offline"));
    EXPECT_EQ(backend.peer().lastRequest("/presence/offline")->json(), (QJsonObject{{"deviceId", kDevice}}));
    // Room for 4 heartbeats and 12 lists if either timer were left running.
    clock.advance(120);
    expectCounts(1, 0);
}

TEST_F(PresenceServiceTest, HeartbeatSendsEmptyNameWhenNoneIsStoredAndReportsTransportErrors)
{
    presence->startPresence();
    expectCounts(1, 0);
    // The member is sent even without a stored name, as an empty text.
    EXPECT_EQ(backend.peer().lastRequest("/presence/heartbeat")->json().value("userName"), QJsonValue(""));

    // A status error is still a reply: only a failed exchange is reported.
    StdoutCapture out;
    // From here a heartbeat is answered with status 500; the next one falls in the third round of
    // the loop, at 30 s.
    backend.peer().route("POST", "/presence/heartbeat", FakeReply::json({{"error", "busy"}}, 500));
    for (int lists = 1; lists <= 3; ++lists) {
        clock.advance(10);
        expectCounts(lists == 3 ? 2 : 1, lists);
    }
    // With the peer stopped, the heartbeat due at 60 s gets no reply at all.
    backend.peer().stop();
    clock.advance(30);
    EXPECT_TRUE(waitUntil([&] { return out.sofar().contains("❌ Heartbeat failed: "); }));
    out.restore();
    // Exactly one line: the failed exchange at 60 s is reported, the status 500 at 30 s is not.
    EXPECT_EQ(out.sofar().count("❌ Heartbeat failed: "), 1) << out.sofar().toStdString();
    // A failed heartbeat does not end the service.
    EXPECT_TRUE(presence->isRunning());
}

TEST_F(PresenceServiceTest, ListRepliesAreReadLenientlyAndFailuresKeepThePreviousList)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool accepted;
        QStringList deviceIds; // of the list given to the completion
        const char *printed;   // expected on standard output, or nullptr
    };
    const QByteArray users = QJsonDocument(QJsonObject{{"users", QJsonArray{user("a", "Ann"), user("b")}}}).toJson();
    // The status code is ignored and the shape decides: 503 with a proper list is accepted. A
    // single element that is not an object refuses the whole list. Only text that is not JSON
    // prints a message; JSON of the wrong shape and an empty body are refused silently.
    const QList<Case> cases{
        {"whole list", FakeReply::text(users, 200, "application/json"), true, {"a", "b"}, nullptr},
        {"error status with a list", FakeReply::text(users, 503, "application/json"), true, {"a", "b"}, nullptr},
        {"empty list", FakeReply::json({{"users", QJsonArray{}}}), true, {}, nullptr},
        {"no users member", FakeReply::json({{"online", QJsonArray{user("a")}}}), false, {}, nullptr},
        {"users not an array", FakeReply::json({{"users", user("a")}}), false, {}, nullptr},
        {"one element not an object", FakeReply::json({{"users", QJsonArray{user("a"), 7}}}), false, {}, nullptr},
        {"top level array", FakeReply::text("[{\"users\":[]}]", 200, "application/json"), false, {}, nullptr},
        {"not JSON", FakeReply::text("<html>down</html>", 200, "text/html"), false, {},
            "❌ Failed to parse online users: "},
        {"empty body", FakeReply::text("", 200), false, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a known list of one, so "kept the old list" cannot be mistaken for
        // "stored an empty one".
        onlineReply(FakeReply::json({{"users", QJsonArray{user("seed")}}}));
        ASSERT_EQ(fetch().size(), 1);
        // Taken after the seed fetch, which counts as an update itself.
        const int updatesBefore = updates;

        onlineReply(c.reply);
        ::testing::internal::CaptureStdout();
        const QList<OnlineUser> got = fetch();
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());

        QStringList ids;
        for (const OnlineUser &u : got)
            ids << u.deviceId;
        EXPECT_EQ(ids, c.deviceIds);
        if (c.accepted) {
            EXPECT_EQ(presence->onlineUsers(), got);
            EXPECT_EQ(updates, updatesBefore + 1);
            EXPECT_EQ(lastUpdate, got);
        } else {
            // The completion got an empty list, yet the service still holds the seed and raised no
            // update.
            ASSERT_EQ(presence->onlineUsers().size(), 1);
            EXPECT_EQ(presence->onlineUsers().first().deviceId, "seed");
            EXPECT_EQ(updates, updatesBefore);
        }
        EXPECT_EQ(out.contains("❌ Failed to parse online users: "), c.printed != nullptr) << out.toStdString();
    }
}

TEST_F(PresenceServiceTest, MalformedElementsAreSkippedOneByOne)
{
    // Both IDs must be text, so the first and fourth elements are dropped. The other members are
    // optional: a lastSeen that is text or not a whole number, such as 2.5, becomes 0, and a name
    // or mail that is not text counts as absent.
    onlineReply(FakeReply::json({{"users", QJsonArray{
        QJsonObject{{"deviceId", "no-user-id"}, {"lastSeen", 5}},
        QJsonObject{{"deviceId", "text-seen"}, {"userId", "u1"}, {"lastSeen", "yesterday"}, {"userName", 42}},
        QJsonObject{{"deviceId", "full"}, {"userId", "u2"}, {"lastSeen", 1734170000123LL}, {"userName", "Bo"},
            {"userEmail", "bo@example.com"}},
        QJsonObject{{"deviceId", 9}, {"userId", "u3"}},
        QJsonObject{{"deviceId", "null-mail"}, {"userId", "u4"}, {"userEmail", QJsonValue::Null}, {"lastSeen", 2.5}},
    }}}));
    const QList<OnlineUser> got = fetch();
    // 5 elements less the 2 dropped, with the order kept.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], (OnlineUser{"text-seen", "u1", std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(got[1], (OnlineUser{"full", "u2", QString("Bo"), QString("bo@example.com"), 1734170000123LL}));
    EXPECT_EQ(got[2], (OnlineUser{"null-mail", "u4", std::nullopt, std::nullopt, 0}));
}

TEST_F(PresenceServiceTest, FailedExchangeGivesAnEmptyListAndLeavesTheCallbackAlone)
{
    onlineReply(FakeReply::json({{"users", QJsonArray{user("seed")}}}));
    ASSERT_EQ(fetch().size(), 1);
    const int updatesBefore = updates;
    backend.peer().stop();
    // The completion still runs when there is no reply at all, so a caller waiting for it is not
    // left hanging.
    EXPECT_TRUE(fetch().isEmpty());
    EXPECT_EQ(presence->onlineUsers().size(), 1);
    EXPECT_EQ(updates, updatesBefore);
}

TEST_F(PresenceServiceTest, DeviceIdIsPercentEncodedInTheQuery)
{
    // Sent raw, the "&" would end the value and "x=1" would become a parameter of its own; the
    // peer must get the whole text back as one value.
    presence->deviceIdProvider = [] { return QStringLiteral("dev ice&x=1"); };
    fetch();
    EXPECT_EQ(backend.peer().lastRequest("/presence/online")->query.queryItemValue("excludeDeviceId"), "dev ice&x=1");
}

TEST_F(PresenceServiceTest, ReplyAfterTheServiceIsGoneStillReachesTheCompletionOnly)
{
    // The delay keeps the reply on its way while the service is destroyed below.
    onlineReply(FakeReply::json({{"users", QJsonArray{user("a")}}}).withDelay(0.2));
    std::optional<QList<OnlineUser>> got;
    presence->fetchOnlineUsers([&](const QList<OnlineUser> &users) { got = users; });
    presence.reset();
    // The completion refers to the local above, so the test must not end before it has run.
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->size(), 1);
    // The update callback went away with the service, so the late reply must not reach it.
    EXPECT_EQ(updates, 0);
}
