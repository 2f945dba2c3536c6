/*
 * Runs NetworkSession against a local fake HTTP peer and checks what reaches the peer and what
 * reaches the completion. A test sets a route, sends a request and waits for the completion, which
 * runs off the main thread and leaves its result in a mutex-guarded Outcome. Time-outs run on a
 * fake clock, so they take no real waiting. Several tests repeat their cases with GET and POST,
 * because the session carries the two differently: GET over the shared access manager, POST on a
 * connection of its own unless it is marked safe to repeat.
 */
#include "CoreTestPrinters.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {
// Meeting point of the waiting test and the completion, which write and read it on different
// threads; the mutex guards the fields once a request is out.
struct Outcome {
    std::mutex mutex;
    std::optional<NetworkResult> result;
    // A count rather than a flag, so a completion that runs twice is noticed.
    int calls = 0;
    bool onMainThread = false;

    // Takes the mutex itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    bool done()
    {
        std::lock_guard lock(mutex);
        return calls > 0;
    }
};

// Starts a request without waiting. The completion holds its own reference to the Outcome, so a
// late call still finds it alive after a test has returned early. Pass `task` to be able to
// cancel.
std::shared_ptr<Outcome> send(NetworkSession &session, const NetworkRequest &request, NetworkTask *task = nullptr)
{
    auto out = std::make_shared<Outcome>();
    NetworkTask t = session.send(request, [out](const NetworkResult &r) {
        std::lock_guard lock(out->mutex);
        out->result = r;
        ++out->calls;
        out->onMainThread = Dispatch::isMainThread();
    });
    if (task)
        *task = t;
    return out;
}

// Waits for the completion, then checks that it ran once and off the main thread. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value; if the wait fails, value_or
// supplies a default result instead of reading an empty optional.
NetworkResult sendAndWait(NetworkSession &session, const NetworkRequest &request)
{
    auto out = send(session, request);
    EXPECT_TRUE(waitUntil([&] { return out->done(); }));
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_FALSE(out->onMainThread);
    return out->result.value_or(NetworkResult{});
}
} // namespace

TEST(NetworkSession, GetReturnsStatusHeadersAndBody)
{
    FakeHttpPeer peer;
    peer.route("GET", "/health", FakeReply::json({{"status", "ok"}}).withHeader("X-Served-By", "fake"));
    NetworkSession session;
    const NetworkResult r = sendAndWait(session, NetworkRequest::get(peer.url("/health?verbose=1")));
    // The message after << is evaluated when the assertion fails, so the error is not dereferenced
    // on success.
    ASSERT_TRUE(r.ok()) << r.error->description.toStdString();
    EXPECT_EQ(r.response.statusCode, 200);
    // Sent as X-Served-By and looked up in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ(r.response.header("x-served-by"), "fake");
    EXPECT_EQ(r.jsonObject().value("status").toString(), "ok");
    // The route was set without the query, which the peer matches separately and keeps with the
    // recorded request.
    EXPECT_EQ(peer.lastRequest("/health")->query.queryItemValue("verbose"), "1");
}

TEST(NetworkSession, PostsJsonAndMultipartBodies)
{
    FakeHttpPeer peer;
    peer.route("POST", "/notes", FakeReply::json({{"id", "n1"}}, 201));
    peer.route("POST", "/transcribe", FakeReply::json({{"text", "hello"}}));
    NetworkSession session;

    const NetworkResult json = sendAndWait(session, NetworkRequest::postJSON(peer.url("/notes"), {{"content", "été"}}));
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.response.statusCode, 201);
    const auto note = peer.lastRequest("/notes");
    EXPECT_EQ(note->header("content-type"), "application/json");
    EXPECT_EQ(note->json().value("content").toString(), QString::fromUtf8("été"));

    QByteArray multipart("--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pcm\"\r\n\r\n");
    // Audio bytes chosen to upset text handling: a zero, two bytes that are not UTF-8, and a CR LF
    // followed by a dash, like the start of a delimiter. The explicit length keeps the zero from
    // ending the array.
    const QByteArray pcm("\x00\x01\xff\xfe\r\n-b", 8);
    multipart.append(pcm);
    multipart.append("\r\n--b0\r\nContent-Disposition: form-data; name=\"sample_rate\"\r\n\r\n16000\r\n--b0--\r\n");
    NetworkRequest upload = NetworkRequest::post(peer.url("/transcribe"), multipart, "multipart/form-data; boundary=b0", 30);
    upload.setHeader("X-Device-Id", "device_00aa");
    const NetworkResult uploaded = sendAndWait(session, upload);
    ASSERT_TRUE(uploaded.ok()) << uploaded.error->description.toStdString();
    const auto got = peer.lastRequest("/transcribe");
    // Asserted first, since the lines below dereference the parts they look up.
    ASSERT_EQ(got->parts.size(), 2);
    EXPECT_EQ(got->part("file")->filename, "a.pcm");
    EXPECT_EQ(got->part("file")->content, pcm);
    EXPECT_EQ(got->part("sample_rate")->content, "16000");
    EXPECT_EQ(got->header("content-type"), "multipart/form-data; boundary=b0");
    EXPECT_EQ(got->header("x-device-id"), "device_00aa");
}

TEST(NetworkSession, ErrorStatusIsAnErrorCarryingStatusAndBody)
{
    FakeHttpPeer peer;
    peer.route("GET", "/user-stats/x", FakeReply::json({{"error", "not found"}}, 404));
    peer.route("POST", "/boom", FakeReply::text("server fell over", 500));
    NetworkSession session;

    const NetworkResult notFound = sendAndWait(session, NetworkRequest::get(peer.url("/user-stats/x")));
    ASSERT_FALSE(notFound.ok());
    EXPECT_EQ(notFound.error->domain, NetworkError::httpDomain);
    // An HTTP failure carries its status both as the code and as statusCode, and the response
    // stays filled in beside the error.
    EXPECT_EQ(notFound.error->code, 404);
    EXPECT_EQ(notFound.error->statusCode, 404);
    EXPECT_EQ(QJsonDocument::fromJson(notFound.error->body).object().value("error").toString(), "not found");
    EXPECT_EQ(notFound.response.statusCode, 404);

    const NetworkResult failed = sendAndWait(session, NetworkRequest::post(peer.url("/boom"), "{}", "application/json"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->code, 500);
    EXPECT_EQ(failed.error->description, "HTTP 500: server fell over");
}

TEST(NetworkSession, RepliesOverTheRequestsCapAreErrors)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool tooLarge;
    };
    // One byte apart, on either side of the cap of 1000 set below, which is itself still allowed.
    const QByteArray atCap(1000, 'x');
    const QByteArray overCap(1001, 'x');
    // An announced length gives the excess away at once, while a chunked reply has to be counted
    // as it arrives. The last case shows that the cap outranks the status: a 500 that is too long
    // is reported as a transport error.
    const Case cases[] = {
        {"at the cap", FakeReply::text(atCap), false},
        {"over the cap, length announced", FakeReply::text(overCap), true},
        {"over the cap, chunked", FakeReply::split(overCap, {10, 600}, "text/plain"), true},
        {"error status over the cap", FakeReply::text(overCap, 500), true},
    };
    FakeHttpPeer peer;
    NetworkSession session;
    // Both roads: the access manager's (GET) and the connection of a request sent once (POST).
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")})
    for (const Case &c : cases) {
        SCOPED_TRACE(method.constData());
        // Set anew for each case on the same path, so the latest route has to apply.
        peer.route(method, "/reply", c.reply);
        NetworkRequest request(peer.url("/reply"), method);
        request.maxReplyBytes = 1000;
        const NetworkResult r = sendAndWait(session, request);
        if (!c.tooLarge) {
            EXPECT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r.response.body, atCap) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error->domain, NetworkError::transportDomain) << c.name;
        EXPECT_EQ(r.error->code, NetworkError::dataLengthExceedsMaximum) << c.name;
        EXPECT_EQ(r.error->description, "reply too large") << c.name;
        // What had arrived before the limit is dropped, not passed on as a shortened body.
        EXPECT_TRUE(r.response.body.isEmpty()) << c.name;
    }
}

TEST(NetworkSession, TransportFailuresHaveTheNetworkDomain)
{
    // Taken from a peer that is destroyed at the end of the inner block, so it points to a port on
    // which that peer no longer listens.
    QUrl dead;
    {
        FakeHttpPeer peer;
        dead = peer.url("/health");
    }
    NetworkSession session;
    const NetworkResult refused = sendAndWait(session, NetworkRequest::get(dead));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->domain, NetworkError::transportDomain);
    EXPECT_EQ(refused.error->code, NetworkError::cannotConnectToHost);
    EXPECT_FALSE(refused.error->description.isEmpty());

    // A URL that cannot be requested still fails through the completion, like any other error.
    const NetworkResult bad = sendAndWait(session, NetworkRequest::get(QUrl("not a url")));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error->code, NetworkError::badURL);
}

// A request made without a time-out ends after the session's idle limit of silence; one made with
// its own waits that long, also when it equals the default.
TEST(NetworkSession, TimesOutAfterTheRequestTimeoutInVirtualTime)
{
    struct Case {
        QByteArray method;
        std::optional<double> timeout;
        double endsAfter;
    };
    // The default time-out is tried both left out and given explicitly: a session that compared
    // values could not tell the two apart and would apply its idle limit to both.
    for (const Case &c : {Case{"GET", std::nullopt, NetworkSession::idleTimeout},
                          Case{"GET", NetworkRequest::defaultTimeout, NetworkRequest::defaultTimeout},
                          Case{"GET", 5.0, 5.0}, Case{"GET", 30.0, 30.0},
                          Case{"POST", std::nullopt, NetworkSession::idleTimeout},
                          Case{"POST", NetworkRequest::defaultTimeout, NetworkRequest::defaultTimeout},
                          Case{"POST", 5.0, 5.0}}) {
        SCOPED_TRACE(c.method.constData() + std::string(" ") + std::to_string(c.timeout.value_or(-1)));
        FakeScheduler clock;
        FakeHttpPeer peer;
        // A delay of -1 keeps the reply back, which leaves the time-out to end the exchange.
        peer.route(c.method, "/slow", FakeReply::text("late").withDelay(-1));
        NetworkSession session;
        const NetworkRequest request = c.timeout ? NetworkRequest(peer.url("/slow"), c.method, *c.timeout)
                                                 : NetworkRequest(peer.url("/slow"), c.method);
        auto out = send(session, request);
        ASSERT_TRUE(peer.waitForRequests(1));
        // The timer is armed on another thread. Advancing before it exists would spend the virtual
        // time for nothing, and the request would then end later than expected.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() >= 1; }));

        // For a time-out of 5 this stops at 4.5, where the request must still be open; the half
        // second below brings it to 5.
        clock.advance(c.endsAfter - 0.5);
        // What the clock set off has run on the network thread: the exchange is still open.
        ASSERT_TRUE(runCompletions());
        EXPECT_EQ(peer.endedExchanges(), 0);
        EXPECT_FALSE(out->done());
        clock.advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return out->done(); }));
        std::lock_guard lock(out->mutex);
        ASSERT_TRUE(out->result->error);
        EXPECT_TRUE(out->result->error->isTimeout()) << out->result->error->description.toStdString();
    }
}

TEST(NetworkSession, CancelEndsTheRequestOnce)
{
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")}) {
        SCOPED_TRACE(method.constData());
        FakeHttpPeer peer;
        peer.route(method, "/slow", FakeReply::text("late").withDelay(-1));
        NetworkSession session;
        NetworkTask task;
        auto out = send(session, NetworkRequest(peer.url("/slow"), method), &task);
        // Cancelled once the peer has the request, so that an exchange under way is what ends.
        ASSERT_TRUE(peer.waitForRequests(1));
        task.cancel();
        ASSERT_TRUE(waitUntil([&] { return out->done(); }));
        // Stopping the peer and draining the queue gives a second completion the chance to show
        // before the calls are counted.
        peer.stop();
        drainMainQueue();
        std::lock_guard lock(out->mutex);
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->result->error->code, NetworkError::cancelled);
    }
}

// The peer closes the connection a POST came on before it replies. The access manager would send
// the POST again on a fresh connection: a second call placed, a second note saved. A POST goes out
// once, on a connection of its own, and a lost reply is a failure; a request marked safe to repeat
// still shares the kept-alive connection and is sent again.
TEST(NetworkSession, APostArrivesOnceWhenItsConnectionClosesBeforeTheReply)
{
    struct Case {
        const char *name;
        bool keptAliveOnly; // the peer drops only a connection that already carried a request
        bool safeToRepeat;
        int arrivals;
        bool answered;
    };
    // In the first case the POST avoids the used connection, so the peer has nothing to drop and
    // answers. In the second its own connection is dropped: one arrival and an error. In the third
    // it shares the used connection, loses the reply and is sent again, hence two arrivals and an
    // answer.
    const Case cases[] = {
        {"kept-alive connection closed", true, false, 1, true},
        {"its own connection closed", false, false, 1, false},
        {"safe to repeat, kept-alive connection closed", true, true, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpPeer peer;
        // Without keep-alive the GET would leave no open connection for the third case to reuse.
        peer.setKeepAlive(true);
        peer.route("GET", "/warm", FakeReply::json({{"ok", true}}));
        peer.route("POST", "/calls/initiate", FakeReply::json({{"roomName", "room-1"}}));
        NetworkSession session;
        // A first exchange leaves a kept-alive connection to the peer.
        ASSERT_TRUE(sendAndWait(session, NetworkRequest::get(peer.url("/warm"))).ok());
        // Set after the warm-up and for a single POST, so a repeated one gets its reply.
        peer.closeBeforeReplyingToPosts(1, c.keptAliveOnly);
        NetworkRequest post = NetworkRequest::postJSON(peer.url("/calls/initiate"), {{"callerId", "a"}});
        post.safeToRepeat = c.safeToRepeat;
        const NetworkResult r = sendAndWait(session, post);
        EXPECT_EQ(peer.requestCount("POST", "/calls/initiate"), c.arrivals);
        if (c.answered) {
            EXPECT_TRUE(r.ok()) << r.error->description.toStdString();
            EXPECT_EQ(r.jsonObject().value("roomName"), "room-1");
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->domain, NetworkError::transportDomain);
            EXPECT_EQ(r.error->code, NetworkError::connectionLost) << r.error->description.toStdString();
        }
        // Nothing more arrives later either.
        ASSERT_TRUE(runCompletions());
        EXPECT_EQ(peer.requestCount("POST", "/calls/initiate"), c.arrivals);
    }
}

TEST(NetworkSession, CallableFromAnyThread)
{
    FakeHttpPeer peer;
    peer.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
    auto out = std::make_shared<Outcome>();
    // The URL is worked out in the capture, on the test's own thread, so the task does not touch
    // the peer.
    Dispatch::global([out, url = peer.url("/health")] {
        NetworkSession::shared().get(url, [out](const NetworkResult &r) {
            std::lock_guard lock(out->mutex);
            out->result = r;
            ++out->calls;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return out->done(); }));
    std::lock_guard lock(out->mutex);
    EXPECT_TRUE(out->result->ok());
}

// Whatever ends an exchange, it is counted once, under its path, before its completion runs: what
// waits for the count finds the completion queued.
TEST(NetworkSession, EveryEndIsCountedOnceBeforeItsCompletion)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool refused;
        bool cancelled;
    };
    // The refused case needs no real reply, as its peer is stopped before the request goes out.
    const Case cases[] = {
        {"answered", FakeReply::json({{"ok", true}}), false, false},
        {"error status", FakeReply::text("no", 500), false, false},
        {"refused", FakeReply::json({}), true, false},
        {"cancelled", FakeReply::text("late").withDelay(-1), false, true},
    };
    NetworkSession &session = NetworkSession::shared();
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")})
    for (const Case &c : cases) {
        SCOPED_TRACE(method.constData() + std::string(" ") + c.name);
        FakeHttpPeer peer;
        peer.route(method, "/x", c.reply);
        if (c.refused)
            peer.stop();
        // Starts at -1 so that a completion that has not run differs from one that ran before the
        // count. Both values are atomic because the completion sets them on another thread.
        std::atomic<int> countedBefore{-1};
        std::atomic<int> calls{0};
        const NetworkTask task = session.send(NetworkRequest(peer.url("/x?page=2"), method), [&](const NetworkResult &) {
            countedBefore = peer.endedExchanges("/x");
            ++calls;
        });
        if (c.cancelled) {
            ASSERT_TRUE(peer.waitForRequests(1, "/x"));
            ASSERT_TRUE(runCompletions());
            // Nothing has ended yet, so the one end counted below comes from cancel().
            EXPECT_EQ(peer.endedExchanges(), 0);
            task.cancel();
        }
        // Once this returns the completion has run too, which the checks below rely on.
        ASSERT_TRUE(peer.waitForExchanges(1, "/x"));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(countedBefore, 1);
        EXPECT_EQ(peer.endedExchanges(), 1);
        // Ends are counted by path without the query: /x?page=2 falls under /x and leaves /y at
        // zero.
        EXPECT_EQ(peer.endedExchanges("/y"), 0);
    }
}
