/*
 * Checks the call service's states and its requests to the backend: placing, answering and ending
 * calls, polling for incoming ones, and reading the history. Requests go to a fake backend whose
 * replies are acted on in the main queue, and time moves only when a test advances the fake clock.
 * Handlers, notifications and completions write into one list of events, so tests can compare
 * their order. Ends of calls pass through an outbox, which tries again when the backend could not
 * be reached.
 */
#include "calls/CallService.h"

#include "calls/CallOutbox.h"

#include "support/StdoutCapture.h"
#include "core/NetworkError.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "support/FakeAttention.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/Gate.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

const QString kUser = QStringLiteral("device_0123456789abcdef");

// Fixture with one service, its fakes and observers for the notifications the service posts. No
// user is set here: a test that needs one calls setCurrentUser, which also starts the polling.
class CallServiceTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    UserDefaults defaults;
    FakeAttention attention;
    FakeBackend backend;
    CallOutbox outbox{QString()};
    std::unique_ptr<CallService> service;
    QStringList events; // status handler, notifications and completions, in order
    // The tokens are kept because the notification center outlives each test and the observers
    // capture the fixture.
    QList<NotificationCenter::Token> observers;
    QList<IncomingCall> announced;

    void SetUp() override
    {
        // The test's own defaults are installed before the service exists, so the call count
        // starts from zero and does not reach the real settings.
        UserDefaults::setStandard(&defaults);
        service = std::make_unique<CallService>();
        // No token by default, so the service runs without a signed-in account unless a test
        // replaces this.
        service->idToken = [] { return std::optional<QString>(); };
        service->outbox = &outbox;
        service->onCallStatusChanged = [this](CallStatus s) { events << "handler:" + callStatusRawValue(s); };
        service->onIncomingCall = [this](const IncomingCall &c) { events << "onIncoming:" + c.roomName; };
        auto &center = NotificationCenter::defaultCenter();
        observers << center.addObserver("CallStatusChanged", [this](const Notification &n) {
            events << "posted:" + n.userInfo.value("status").toString();
        });
        observers << center.addObserver("CallConnected", [this](const Notification &n) {
            events << "CallConnected:" + n.userInfo.value("roomName").toString() + "|"
                    + n.userInfo.value("callerName").toString();
        });
        observers << center.addObserver("CallEnded", [this](const Notification &n) {
            events << "CallEnded:" + n.userInfo.value("reason").toString();
        });
        observers << center.addObserver("IncomingCallReceived", [this](const Notification &n) {
            announced << n.object.value<IncomingCall>();
            events << "IncomingCallReceived:" + n.object.value<IncomingCall>().roomName;
        });
    }
    void TearDown() override
    {
        // Observers go first, since they write into members of this fixture. The service follows,
        // then the queue is drained, and the standard defaults are reset before the object they
        // point to is destroyed.
        for (auto t : observers)
            NotificationCenter::defaultCenter().removeObserver(t);
        service.reset();
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }

    // Waits for `count` requests of a route and lets their replies land on the main queue.
    void waitFor(int count, const QString &route)
    {
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(backend.peer().waitForRequests(count, route)) << route.toStdString();
        drainMainQueue();
    }
    // Runs the main queue, where replies are acted on, until `count` requests of the route arrived.
    bool arrived(int count, const QString &route)
    {
        // The queue is drained on every try because some requests are sent only when an earlier
        // reply has been handled: the token is requested after the room has arrived.
        return waitUntil([&] {
            drainMainQueue();
            return backend.peer().requestCount(route) >= count;
        });
    }
    // The status handler's calls, in order.
    QStringList handled() const { return events.filter("handler:"); }

    // Places a call and waits for its completion.
    std::pair<std::optional<QString>, std::optional<CallError>> place(const QString &to = "bob")
    {
        // The outer optional tells whether the completion has run. The pair inside can hold two
        // empty values, so it could not show that by itself.
        std::optional<std::pair<std::optional<QString>, std::optional<CallError>>> got;
        service->initiateCall(to, "Ann", [&](std::optional<QString> room, std::optional<CallError> error) {
            events << "completion";
            got = {room, error};
        });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        // The completion comes before the status change that belongs to it, so the queue is
        // drained once more to let the handlers catch up.
        drainMainQueue();
        return got.value_or(std::pair<std::optional<QString>, std::optional<CallError>>{});
    }
    std::pair<std::optional<QString>, std::optional<CallError>> answer(const QString &room)
    {
        std::optional<std::pair<std::optional<QString>, std::optional<CallError>>> got;
        service->answerCall(room, [&](std::optional<QString> token, std::optional<CallError> error) {
            events << "completion";
            got = {token, error};
        });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        drainMainQueue();
        return got.value_or(std::pair<std::optional<QString>, std::optional<CallError>>{});
    }
    // One poll tick and, when it asked, the reply acted on.
    void pollOnce()
    {
        const QString path = "/calls/incoming/" + kUser;
        // Ended exchanges are counted before the clock moves; counted afterwards, a quick reply
        // could already be included and the wait would hang.
        const int polls = backend.peer().endedExchanges(path);
        // Read before the tick, because a reply may move the state to ringing. When the service is
        // not idle no request goes out, and waiting for one would fail.
        const bool asks = service->callStatus() == CallStatus::idle;
        clock.advance(CallService::pollInterval);
        if (asks) {
            ASSERT_TRUE(backend.peer().waitForExchanges(polls + 1, path));
        }
        drainMainQueue();
    }
};

// A record with the required members alone. Duration and summary are left out, and the history
// test adds or spoils members from here.
QJsonObject record(const QString &id)
{
    return {{"id", id}, {"roomName", "r-" + id}, {"callerId", "device_a"}, {"callerName", "Ann"},
        {"recipientId", "device_b"}, {"status", "completed"}, {"direction", "outgoing"},
        {"createdAt", "2025-03-01T09:30:00Z"}};
}

} // namespace

TEST_F(CallServiceTest, OutgoingCallRingsThenConnectsWithRoomAndTokenCompletionFirst)
{
    service->setCurrentUser(kUser);
    service->idToken = [] { return std::optional<QString>("id-token-7"); };
    service->initiateCall("bob", "Ann", [&](std::optional<QString> room, std::optional<CallError> error) {
        events << "completion:" + room.value_or("-");
        EXPECT_FALSE(error);
    });
    // The state changes before the call returns, without any reply from the backend.
    EXPECT_EQ(service->callStatus(), CallStatus::ringing);
    // For an outgoing call the name shown is the recipient, not the "Ann" passed as the caller's
    // own name.
    EXPECT_EQ(service->currentCallerName(), std::optional<QString>("bob"));
    ASSERT_TRUE(waitUntil([&] { return events.contains("completion:room-1"); }));
    drainMainQueue();
    EXPECT_EQ(service->callStatus(), CallStatus::connecting);
    EXPECT_EQ(service->currentCall(), (std::optional<CallService::CurrentCall>({"room-1", "token-1"})));
    // The completion of the request runs before the status handler hears of "connecting".
    EXPECT_LT(events.indexOf("completion:room-1"), events.indexOf("handler:connecting"));
    EXPECT_EQ(events.filter("handler:").last(), "handler:connecting");
    EXPECT_EQ(events.filter("posted:").last(), "posted:connecting");
    EXPECT_LT(events.indexOf("handler:connecting"), events.indexOf("posted:connecting"));

    const CapturedRequest initiate = backend.callRequests("initiate").value(0);
    EXPECT_EQ(initiate.json(), (QJsonObject{{"callerId", kUser}, {"callerName", "Ann"}, {"recipientId", "bob"}}));
    EXPECT_EQ(initiate.header("Content-Type"), "application/json");
    const CapturedRequest token = backend.callRequests("token").value(0);
    EXPECT_EQ(token.json(), (QJsonObject{{"userId", kUser}, {"identity", kUser}, {"roomName", "room-1"}}));
    // The token is read from the provider for each request, and the loop covers the initiate and
    // the token request alike.
    for (const CapturedRequest &r : backend.requestsUnder("/calls/"))
        EXPECT_EQ(r.header("Authorization"), "Bearer id-token-7") << r.path.toStdString();
}

TEST_F(CallServiceTest, OperationsWithoutAUserFailAtOnceAndLeaveTheState)
{
    std::optional<CallError> error;
    // The completion runs before initiateCall returns, which is why the error is checked below
    // without waiting or draining.
    service->initiateCall("bob", "Ann", [&](std::optional<QString> v, std::optional<CallError> e) {
        EXPECT_FALSE(v);
        error = e;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDomain, "CallService");
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->description, "User not logged in");
    error.reset();
    service->answerCall("room-1", [&](std::optional<QString>, std::optional<CallError> e) { error = e; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1);
    bool historyDone = false;
    service->fetchCallHistory([&](const QList<CallRecord> &calls) {
        historyDone = true;
        EXPECT_TRUE(calls.isEmpty());
    });
    EXPECT_TRUE(historyDone);
    EXPECT_EQ(service->callStatus(), CallStatus::idle);
    service->endCall("declined");
    // Ten seconds are more than three poll intervals, so a poll running without a user would have
    // left a request.
    clock.advance(10);
    drainMainQueue();
    EXPECT_EQ(backend.requestsUnder("/calls/").size(), 0);
}

TEST_F(CallServiceTest, AnInitiateReplyWithAnErrorStatusButARoomStillProceeds)
{
    service->setCurrentUser(kUser);
    // The room in the body decides, not the HTTP status of 500.
    backend.callInitiateReply(FakeReply::json({{"roomName", "room-9"}}, 500));
    const auto [room, error] = place();
    EXPECT_EQ(room, std::optional<QString>("room-9"));
    EXPECT_EQ(service->callStatus(), CallStatus::connecting);
}

TEST_F(CallServiceTest, InvalidRepliesFailAndTheServiceIsIdleASecondLater)
{
    // Pairs an initiate reply with a token reply so that either step can fail while the other
    // would succeed. An HTTP error puts its status in front of the reason, a reply with status 200
    // gives the bare reason, and a failure in the token step without a reason names the token.
    struct Case {
        const char *name;
        FakeReply initiate;
        FakeReply token;
        QString description;
    };
    const FakeReply goodToken = FakeReply::json({{"token", "t"}});
    const FakeReply goodRoom = FakeReply::json({{"roomName", "room-1"}});
    // A reply that says why keeps its reason; one that says nothing readable is "Invalid …".
    const Case cases[] = {
        {"no room, a reason", FakeReply::json({{"error", "busy"}}), goodToken, "busy"},
        {"room not text", FakeReply::json({{"roomName", 5}}), goodToken, "Invalid response"},
        {"500 with a detail", FakeBackend::serverError("calls service down for maintenance"), goodToken,
         "HTTP 500: calls service down for maintenance"},
        {"403 with an error", FakeReply::json({{"error", "recipient refuses calls"}}, 403), goodToken,
         "HTTP 403: recipient refuses calls"},
        {"HTML page", FakeBackend::htmlErrorPage(502), goodToken, "HTTP 502: Not Found"},
        {"HTML without a title", FakeReply::text("<html>oops</html>", 502), goodToken, "HTTP 502"},
        {"undecodable", FakeBackend::undecodable(), goodToken, "Invalid response"},
        {"empty body", FakeReply::text("", 200), goodToken, "Invalid response"},
        {"no token", goodRoom, FakeReply::json({{"success", true}}), "Invalid token response"},
        {"token not text", goodRoom, FakeReply::json({{"token", QJsonArray{}}}), "Invalid token response"},
        {"token 500 with a detail", goodRoom, FakeBackend::serverError("token signer offline"),
         "HTTP 500: token signer offline"},
    };
    service->setCurrentUser(kUser);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, "handler:failed" from an earlier case would satisfy the check at the
        // end of this one.
        events.clear();
        backend.callInitiateReply(c.initiate);
        backend.callTokenReply(c.token);
        const auto [room, error] = place();
        EXPECT_FALSE(room);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorDomain, "CallService");
        EXPECT_EQ(error->code, 2);
        EXPECT_EQ(error->description, c.description);
        EXPECT_EQ(service->callStatus(), CallStatus::failed);
        EXPECT_FALSE(service->currentCall());
        // The failed state is held for one second: still there after 0.75 s, gone after another
        // 0.25 s.
        clock.advance(0.75);
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), CallStatus::failed);
        clock.advance(0.25);
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
        EXPECT_EQ(handled().last(), "handler:idle");
        EXPECT_TRUE(handled().contains("handler:failed"));
    }
}

TEST_F(CallServiceTest, ATransportFailureIsPassedOnAndFails)
{
    service->setCurrentUser(kUser);
    // The server is stopped altogether, so there is no HTTP reply to read and the error comes from
    // the network layer with its own domain and code.
    backend.peer().stop();
    const auto [room, error] = place();
    EXPECT_FALSE(room);
    ASSERT_TRUE(error);
    EXPECT_NE(error->errorDomain, "CallService");
    EXPECT_EQ(error->code, NetworkError::cannotConnectToHost);
    EXPECT_EQ(error->description, "the call service is not running (connection refused)");
    EXPECT_EQ(service->callStatus(), CallStatus::failed);
}

// Every POST of the service waits 60 s for its reply, however long the backend stays silent.
TEST_F(CallServiceTest, ASilentBackendIsWaitedForSixtySeconds)
{
    struct Case {
        const char *route;
        bool placing; // else answering
    } cases[] = {{"/calls/initiate", true}, {"/calls/token", true}, {"/calls/token", false}};
    service->setCurrentUser(kUser);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route) + (c.placing ? " placing" : " answering"));
        // The negative delay means the reply never comes, so the time-out is the one way this
        // request can end.
        backend.peer().route("POST", c.route, FakeReply::json({}).withDelay(-1));
        // The token route is used by two cases and requests add up, so the wait is for one more
        // than there were before.
        const int sent = backend.peer().requestCount(c.route);
        std::optional<CallError> error;
        bool done = false;
        const auto completion = [&](std::optional<QString>, std::optional<CallError> e) {
            error = e;
            done = true;
        };
        if (c.placing)
            service->initiateCall("bob", "Ann", completion);
        else
            service->answerCall("room-a", completion);
        ASSERT_TRUE(arrived(sent + 1, c.route));
        // The test stops half a second before the limit and then steps onto it: 59.5 s and 0.5 s
        // make 60 s.
        clock.advance(59.5);
        drainMainQueue();
        EXPECT_FALSE(done);
        EXPECT_NE(service->callStatus(), CallStatus::failed);
        clock.advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description, "the call service did not answer in time");
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), CallStatus::failed);
        // Puts a working reply back, as the case that hangs on the token needs a room from
        // initiate first. The body holds both members, so it serves either route.
        backend.peer().route("POST", c.route, FakeReply::json({{"roomName", "room-1"}, {"token", "token-1"}}));
        // Lets the failed state settle to idle, so the next case does not begin with a pending
        // change of state.
        clock.advance(CallService::settleDelay);
        drainMainQueue();
    }
}

// A call ended while its start is still under way (the no-answer time-out) is ended at the backend
// as soon as its room is known, with the reason it was ended for; it never connects, and the
// service's state stays where the end put it.
TEST_F(CallServiceTest, ACallEndedWhileStartingEndsItsRoomOnceKnown)
{
    struct Case {
        const char *held; // the reply still to come when the call is ended
        QString reason;
    } cases[] = {{"/calls/initiate", "timeout"}, {"/calls/token", "timeout"}, {"/calls/initiate", "ended"}};
    service->setCurrentUser(kUser);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " " + c.reason.toStdString());
        backend.peer().clearRequests();
        events.clear();
        // The gate holds the reply back until the test opens it. It is shared because the route
        // keeps the handler after this round of the loop is over.
        auto gate = std::make_shared<Gate>();
        const FakeReply reply = FakeReply::json({{"roomName", "room-late"}, {"token", "token-late"}});
        backend.peer().route("POST", "/calls/initiate", reply);
        backend.peer().route("POST", "/calls/token", reply);
        // This replaces the plain reply set just above for the same route, so it has to come after
        // the two general routes.
        backend.peer().route("POST", c.held, [gate, reply](const CapturedRequest &) {
            gate->wait();
            return reply;
        });
        // The outer optional says that the completion ran, the inner one carries its error. A
        // single optional could not tell a missing call from a call without an error.
        std::optional<std::optional<CallError>> got;
        service->initiateCall("bob", "Ann", [&](std::optional<QString> room, std::optional<CallError> e) {
            EXPECT_FALSE(room);
            got = e;
        });
        ASSERT_TRUE(arrived(1, c.held));
        // Thirty seconds stay below the 60 s request time-out, so it is endCall and not the
        // time-out that ends this start.
        clock.advance(30);
        service->endCall(c.reason);
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
        // With the token held back, the room has already arrived and the end goes out while the
        // gate is still closed. With initiate held back there is no room yet, and the end has to
        // wait for the reply.
        const bool roomKnown = QString(c.held) == "/calls/token";
        if (roomKnown) {
            ASSERT_TRUE(arrived(1, "/calls/end"));
        }
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        ASSERT_TRUE(*got);
        // Code 3 marks a start that was given up, apart from 1 for a missing user and 2 for an
        // invalid reply.
        EXPECT_EQ((*got)->code, 3);
        ASSERT_TRUE(arrived(1, "/calls/end"));
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
        // Exactly one end is allowed: the late reply must not send a second one for a room that
        // was already ended.
        ASSERT_EQ(backend.callRequests("end").size(), 1);
        EXPECT_EQ(backend.callRequests("end").first().json(),
            (QJsonObject{{"userId", kUser}, {"roomName", "room-late"}, {"reason", c.reason}}));
        // No token is fetched for a room given up; nothing connects, fails or is posted as ended.
        EXPECT_EQ(backend.callRequests("token").size(), roomKnown ? 1 : 0);
        EXPECT_FALSE(service->currentCall());
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
        EXPECT_FALSE(events.contains("handler:failed"));
        EXPECT_FALSE(events.contains("handler:connecting"));
        EXPECT_TRUE(events.filter("CallEnded:").isEmpty());
    }

    // A second call placed while the first is still starting replaces it: the first room is ended.
    backend.peer().clearRequests();
    backend.peer().route("POST", "/calls/token", FakeReply::json({{"token", "token-1"}}));
    // The replies are handed out in order of arrival. The first is slower by 0.3 s, so the second
    // call overtakes it and the room of the first becomes known late.
    backend.peer().routeSequence("POST", "/calls/initiate",
        {FakeReply::json({{"roomName", "room-first"}}).withDelay(0.3), FakeReply::json({{"roomName", "room-second"}})});
    // The dash stands for "completion not run yet", since the expected result is an empty
    // optional.
    std::optional<QString> first = QStringLiteral("-");
    service->initiateCall("bob", "Ann", [&](std::optional<QString> room, std::optional<CallError>) { first = room; });
    // The first request must have arrived before the second call is placed, or the two could take
    // each other's reply.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/initiate"));
    const auto [second, error] = place("cleo");
    EXPECT_EQ(second, std::optional<QString>("room-second"));
    ASSERT_TRUE(waitUntil([&] { return !first || *first != "-"; }));
    EXPECT_FALSE(first);
    ASSERT_TRUE(arrived(1, "/calls/end"));
    EXPECT_EQ(backend.callRequests("end").first().json(),
        (QJsonObject{{"userId", kUser}, {"roomName", "room-first"}, {"reason", "ended"}}));
    // The late end of the first room must leave the second call alone, although both belong to the
    // same user.
    EXPECT_EQ(service->currentCall(), (std::optional<CallService::CurrentCall>({"room-second", "token-1"})));
    EXPECT_EQ(service->callStatus(), CallStatus::connecting);
}

TEST_F(CallServiceTest, AnsweringConnectsAndPostsCallConnectedAfterTheCompletion)
{
    service->setCurrentUser(kUser);
    // The call is announced by a poll first, so that the service knows the caller's name when it
    // answers.
    backend.incomingCall("room-5", "device_c", "Cleo");
    pollOnce();
    ASSERT_EQ(service->callStatus(), CallStatus::ringing);
    events.clear();
    backend.peer().route("POST", "/calls/answer", FakeReply::text("", 500)); // the token decides
    service->answerCall("room-5", [&](std::optional<QString> token, std::optional<CallError>) {
        events << "completion:" + token.value_or("-");
    });
    // Answering moves to connecting at once, and to connected only with the token.
    EXPECT_EQ(service->callStatus(), CallStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return events.contains("completion:token-1"); }));
    drainMainQueue();
    EXPECT_EQ(service->callStatus(), CallStatus::connected);
    EXPECT_EQ(service->currentCall(), (std::optional<CallService::CurrentCall>({"room-5", "token-1"})));
    EXPECT_LT(events.indexOf("completion:token-1"), events.indexOf("CallConnected:room-5|Cleo"));
    EXPECT_EQ(backend.callRequests("answer").value(0).json(), (QJsonObject{{"userId", kUser}, {"roomName", "room-5"}}));
    // An answered call no longer counts as ringing; otherwise a later end would be treated as a
    // refusal.
    EXPECT_FALSE(service->ringingCall());

    // Without a caller name the notification says so with the empty text.
    service->endCall("ended");
    clock.advance(1);
    events.clear();
    // This room was not announced by a poll, so there is no caller to name.
    answer("room-6");
    EXPECT_TRUE(events.contains("CallConnected:room-6|")) << events.join(' ').toStdString();

    backend.callTokenReply(FakeReply::json({}));
    const auto [token, error] = answer("room-7");
    EXPECT_FALSE(token);
    EXPECT_EQ(error->description, "Invalid token response");
    EXPECT_EQ(service->callStatus(), CallStatus::failed);
}

TEST_F(CallServiceTest, EndingACallSendsTheReasonAndIsIdleASecondLater)
{
    // Pairs a reason with the status it leads to. A time-out has no status of its own and shows as
    // ended, while the reason sent to the backend stays "timeout".
    struct Case {
        QString reason;
        CallStatus status;
    };
    const Case cases[] = {{"ended", CallStatus::ended}, {"declined", CallStatus::declined},
        {"timeout", CallStatus::ended}};
    service->setCurrentUser(kUser);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        place();
        ASSERT_TRUE(service->currentCall());
        // The backend's requests add up over the cases, so the wait further down is for one more
        // than this number.
        const int ends = backend.callRequests("end").size();
        events.clear();
        service->endCall(c.reason);
        // "CallEnded" is posted before endCall returns.
        EXPECT_EQ(events.value(0), "CallEnded:" + c.reason);
        EXPECT_EQ(service->callStatus(), c.status);
        EXPECT_FALSE(service->currentCall());
        EXPECT_FALSE(service->currentCallerName());
        // The count goes up by one with each connected call that ends, so it equals the index of
        // the case plus one.
        EXPECT_EQ(defaults.integerForKey("totalCalls"), int(&c - cases) + 1);
        waitFor(ends + 1, "/calls/end");
        EXPECT_EQ(backend.callRequests("end").last().json(),
            (QJsonObject{{"userId", kUser}, {"roomName", "room-1"}, {"reason", c.reason}}));
        // The end status stays visible for one second, checked just before (0.75 s) and right at
        // its end.
        clock.advance(0.75);
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), c.status);
        clock.advance(0.25);
        drainMainQueue();
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
    }
}

TEST_F(CallServiceTest, TheEndOfACallIsSentOnceTheBackendAnswersAgainButNotAfterALostReply)
{
    service->setCurrentUser(kUser);
    place();
    ASSERT_TRUE(service->currentCall());
    // The backend is cut off after the call was placed, so the end is the first request that
    // cannot be delivered.
    backend.setReachable(false);
    service->endCall("ended");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox.entries().value(0).state == CallOutbox::State::waiting;
    }));
    // The entry carries the name of the other side, although the service itself has already
    // forgotten the call.
    EXPECT_EQ(outbox.entries().first().callerName, "bob");
    EXPECT_TRUE(backend.callRequests("end").isEmpty());
    backend.setReachable(true);
    // Six retry intervals give a repeated send time to show; the count below must still be one.
    for (int tick = 0; tick < 6; ++tick) {
        clock.advance(CallOutbox::retryInterval);
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
    }
    ASSERT_EQ(backend.callRequests("end").size(), 1);
    EXPECT_EQ(backend.callRequests("end").first().json(),
        (QJsonObject{{"userId", kUser}, {"roomName", "room-1"}, {"reason", "ended"}}));
    EXPECT_TRUE(outbox.entries().isEmpty());

    // Its reply lost: it may have arrived, so it is kept and not sent again.
    clock.advance(CallService::settleDelay);
    drainMainQueue();
    place();
    backend.peer().closeBeforeReplyingToPosts(1, false);
    service->endCall("ended");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox.entries().value(0).state == CallOutbox::State::unconfirmed;
    }));
    for (int tick = 0; tick < 6; ++tick) {
        clock.advance(CallOutbox::retryInterval);
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
    }
    // Two in total: one from the first half and the one whose reply was lost. A further attempt
    // would make it three.
    EXPECT_EQ(backend.callRequests("end").size(), 2);
    // The entry stays, so an end that may or may not have arrived is not dropped silently.
    EXPECT_EQ(outbox.entries().size(), 1);
}

TEST_F(CallServiceTest, RefusingARingingCallTellsTheBackendAndTheRoomIsNotAnnouncedAgain)
{
    service->setCurrentUser(kUser);
    // Nothing ringing and no call: idle at once, nothing sent, no "CallEnded".
    service->endCall("declined");
    EXPECT_EQ(service->callStatus(), CallStatus::idle);

    for (const QString reason : {"declined", "timeout"}) {
        SCOPED_TRACE(reason.toStdString());
        // Each reason needs a room of its own, because a refused room is not announced again and
        // the second round would otherwise find nothing ringing.
        const QString room = "room-" + reason;
        backend.incomingCall(room, "device_c", "Cleo");
        pollOnce();
        ASSERT_EQ(service->ringingCall(), (std::optional<IncomingCall>({room, "device_c", "Cleo"})));
        events.clear();
        // Read before the refusal, so that the wait below is for the request this round sends.
        const int ends = backend.callRequests("end").size();
        service->endCall(reason);
        // A refused call goes straight to idle without the second in a declined state that an
        // established call gets.
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
        EXPECT_FALSE(events.join(' ').contains("CallEnded"));
        EXPECT_EQ(defaults.integerForKey("totalCalls"), 0); // never connected
        waitFor(ends + 1, "/calls/end");
        EXPECT_EQ(backend.callRequests("end").last().json(),
            (QJsonObject{{"userId", kUser}, {"roomName", room}, {"reason", reason}}));
        // The backend still reports the room for a while: it is not announced again.
        const int before = announced.size();
        // The poll reply still names the refused room. Two further ticks show that it stays
        // ignored beyond the first one.
        pollOnce();
        pollOnce();
        EXPECT_EQ(announced.size(), before);
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
    }
    // Two refusals, two requests: the endCall at the top, with nothing ringing, added none.
    EXPECT_EQ(backend.requestsUnder("/calls/end").size(), 2);
}

TEST_F(CallServiceTest, ThePollAsksOnlyWhileIdleAndReadsRepliesStrictly)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool reported;
    };
    const QJsonObject call{{"hasIncoming", true}, {"roomName", "room-p"}, {"callerId", "device_c"}, {"callerName", "Cleo"}};
    // Builds the complete reply with one member taken out, so each rejected case differs from the
    // accepted one in a single point.
    auto without = [&](const char *key) {
        QJsonObject o = call;
        o.remove(QLatin1String(key));
        return o;
    };
    QJsonObject textFlag = call;
    textFlag.insert("hasIncoming", "true");
    QJsonObject numberName = call;
    numberName.insert("callerName", 7);
    const Case cases[] = {
        {"complete", FakeReply::json(call), true},
        {"error status still read", FakeReply::json(call, 500), true},
        {"no call", FakeReply::json({{"hasIncoming", false}}), false},
        {"flag as text", FakeReply::json(textFlag), false},
        {"no room", FakeReply::json(without("roomName")), false},
        {"no caller id", FakeReply::json(without("callerId")), false},
        {"name a number", FakeReply::json(numberName), false},
        {"not JSON", FakeReply::text("nope"), false},
    };
    service->setCurrentUser(kUser);
    EXPECT_TRUE(service->isPolling());
    // The first poll comes after a full interval and not when the user is set, so 2.9 s bring no
    // request.
    clock.advance(2.9);
    EXPECT_EQ(backend.callRequests("incoming/").size(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.callIncomingReply(c.reply);
        announced.clear();
        events.clear();
        // Both counts are taken before the poll, since requests and attention calls add up over
        // the whole table.
        const int requests = backend.callRequests("incoming/").size();
        const int attentions = attention.attentionRequests;
        pollOnce();
        EXPECT_EQ(backend.callRequests("incoming/").size(), requests + 1);
        EXPECT_EQ(backend.callRequests("incoming/").last().path, "/calls/incoming/" + kUser);
        EXPECT_EQ(backend.callRequests("incoming/").last().method, "GET");
        EXPECT_EQ(announced.size(), c.reported ? 1 : 0);
        if (!c.reported) {
            EXPECT_EQ(service->callStatus(), CallStatus::idle);
            // Nothing was announced, so there is no ringing to check or to end.
            continue;
        }
        EXPECT_EQ(announced.value(0), (IncomingCall{"room-p", "device_c", "Cleo"}));
        EXPECT_EQ(service->callStatus(), CallStatus::ringing);
        EXPECT_EQ(service->currentCallerName(), std::optional<QString>("Cleo"));
        // The user's attention is asked for once per announced call.
        EXPECT_EQ(attention.attentionRequests, attentions + 1);
        // The notification and the callback come before the status is announced.
        EXPECT_LT(events.indexOf("IncomingCallReceived:room-p"), events.indexOf("onIncoming:room-p"));
        EXPECT_LT(events.indexOf("onIncoming:room-p"), events.indexOf("handler:ringing"));
        // Ringing: the timer ticks, no request goes out.
        clock.advance(9);
        drainMainQueue();
        EXPECT_EQ(backend.callRequests("incoming/").size(), requests + 1);
        // The second case reports the same "room-p" and expects it to be announced, so this end
        // must not mark the room as refused the way "declined" does.
        service->endCall("ended"); // neither answered nor refused: just idle again
        EXPECT_EQ(service->callStatus(), CallStatus::idle);
    }
}

TEST_F(CallServiceTest, APollReplyArrivingAfterTheStateLeftIdleIsStillReported)
{
    service->setCurrentUser(kUser);
    // The delay of 0.3 s leaves time to place a call while the poll is still unanswered.
    backend.callIncomingReply(
        FakeReply::json({{"hasIncoming", true}, {"roomName", "room-late"}, {"callerId", "c"}, {"callerName", "Dan"}})
            .withDelay(0.3));
    clock.advance(3);
    // The poll has to be out before the call is placed: once the service is ringing it would no
    // longer ask.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/incoming/" + kUser));
    service->initiateCall("bob", "Ann", [](auto, auto) {});
    EXPECT_EQ(service->callStatus(), CallStatus::ringing);
    // Being idle matters when the question is sent, not when the reply comes, so an incoming call
    // is reported even while another is being placed.
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced.value(0).roomName, "room-late");
}

TEST_F(CallServiceTest, HistoryIsDecodedWholeOrNotAtAll)
{
    // Differs from the plain record in ways that must be accepted: a member nobody knows, a whole
    // number as duration and an optional member set to null.
    QJsonObject unknownMember = record("2");
    unknownMember.insert("rating", 5);
    unknownMember.insert("duration", 42);
    unknownMember.insert("summary", QJsonValue::Null);
    QJsonObject noCreatedAt = record("3");
    noCreatedAt.remove("createdAt");
    // Null is fine for an optional member such as the summary, but not for a required one such as
    // the id.
    QJsonObject nullId = record("4");
    nullId.insert("id", QJsonValue::Null);
    QJsonObject durationText = record("5");
    durationText.insert("duration", "42");
    // A duration has to be a whole number of seconds; 4.5 is rejected instead of being cut to 4.
    QJsonObject fractionalDuration = record("6");
    fractionalDuration.insert("duration", 4.5);

    struct Case {
        const char *name;
        FakeReply reply;
        QStringList ids;
        bool printed;
        bool delivered; // to onCallHistoryUpdated
    };
    // One bad record empties the whole list, even next to a good one. At the top level each member
    // has to be an array of records, so "old" with an empty array passes while the number in
    // "count" spoils the reply. An empty body is neither decoded nor reported as an error, and an
    // empty object counts as an empty history.
    const Case cases[] = {
        {"two records", FakeReply::json({{"calls", QJsonArray{record("1"), unknownMember}}}), {"1", "2"}, false, true},
        {"other arrays of records allowed", FakeReply::json({{"calls", QJsonArray{record("1")}}, {"old", QJsonArray{}}}), {"1"}, false, true},
        {"extra count member", FakeReply::json({{"calls", QJsonArray{record("1")}}, {"count", 1}}), {}, true, false},
        {"success flag", FakeReply::json({{"calls", QJsonArray{record("1")}}, {"success", true}}), {}, true, false},
        {"empty object", FakeReply::json({}), {}, false, true},
        {"empty calls", FakeReply::json({{"calls", QJsonArray{}}}), {}, false, true},
        {"record without createdAt", FakeReply::json({{"calls", QJsonArray{record("1"), noCreatedAt}}}), {}, true, false},
        {"null required member", FakeReply::json({{"calls", QJsonArray{nullId}}}), {}, true, false},
        {"duration as text", FakeReply::json({{"calls", QJsonArray{durationText}}}), {}, true, false},
        {"duration with fraction", FakeReply::json({{"calls", QJsonArray{fractionalDuration}}}), {}, true, false},
        {"not JSON", FakeReply::text("<html>"), {}, true, false},
        {"no body", FakeReply::text(""), {}, false, false},
    };
    service->setCurrentUser(kUser);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.callHistoryReply(c.reply);
        // Counts the deliveries of this case alone, and the handler is replaced with it on each
        // round. The completion runs in every case, whereas this handler must stay silent when
        // decoding fails.
        int updates = 0;
        service->onCallHistoryUpdated = [&](const QList<CallRecord> &) { ++updates; };
        StdoutCapture out;
        std::optional<QList<CallRecord>> got;
        service->fetchCallHistory([&](const QList<CallRecord> &calls) { got = calls; });
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        // Output is given back before the checks, so that messages of a failing check reach the
        // real stdout.
        out.restore();
        QStringList ids;
        for (const CallRecord &r : *got)
            ids << r.id;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(out.sofar().contains("Failed to decode call history: "), c.printed) << out.sofar().toStdString();
        EXPECT_EQ(updates, c.delivered ? 1 : 0);
    }
    EXPECT_EQ(backend.callRequests("history/").last().path, "/calls/history/" + kUser);
}
