/*
 * Runs SSEClient against local peers and checks which payloads arrive, on which thread, and how
 * the stream ends. Each test starts a stream that writes into a shared StreamLog, waits for its
 * completion and then inspects the log under its lock. FakeHttpPeer serves well-formed replies,
 * while RawPeer writes exact bytes for framing and connection tests. Tests of time limits put a
 * FakeScheduler in place before the client and move its clock by hand, so no real minutes pass.
 */
#include "CoreTestPrinters.h"
#include "core/Dispatch.h"
#include "core/HttpStream.h"
#include "core/NetworkThread.h"
#include "core/SSEClient.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {
// What one stream delivered; shared with the callbacks so a late callback never outlives it.
struct StreamLog {
    // Callbacks write from the stream's thread while the test reads from its own, so each access
    // during the stream needs this lock. It is mutable so that the const readers can take it.
    mutable std::mutex mutex;
    QStringList payloads;
    std::optional<NetworkError> error;
    // A count and not a flag, so that a second completion would show.
    int completions = 0;
    bool eventAfterCompletion = false;
    bool onMainThread = false;
    // One entry for each different thread that ran a callback; a size of one proves they all
    // shared a thread.
    std::set<std::thread::id> threads;

    // Takes the lock itself. The mutex is not recursive, so a test may not call this or received()
    // while holding it; the tests lock only after their waits are over.
    bool completed() const
    {
        std::lock_guard lock(mutex);
        return completions > 0;
    }
    QStringList received() const
    {
        std::lock_guard lock(mutex);
        return payloads;
    }
};

// Both callbacks hold the log by shared pointer, so it stays alive until the last of them is gone,
// even if the test has already given up and returned.
std::shared_ptr<StreamLog> startStream(SSEClient &client, const NetworkRequest &request)
{
    auto log = std::make_shared<StreamLog>();
    client.stream(
        request,
        [log](const QByteArray &payload) {
            std::lock_guard lock(log->mutex);
            log->payloads.append(QString::fromUtf8(payload));
            // Or-ing keeps the mark once set, so a single late payload is enough to fail the test
            // whatever follows it.
            log->eventAfterCompletion |= log->completions > 0;
            log->onMainThread |= Dispatch::isMainThread();
            log->threads.insert(std::this_thread::get_id());
        },
        [log](const std::optional<NetworkError> &error) {
            std::lock_guard lock(log->mutex);
            log->error = error;
            ++log->completions;
            log->onMainThread |= Dispatch::isMainThread();
            log->threads.insert(std::this_thread::get_id());
        });
    return log;
}

// A loopback peer that answers one connection with exactly the given writes and then closes, for
// reply framings (cut short, malformed) the HTTP fake cannot produce.
class RawPeer {
public:
    // The port is left at zero, so the system picks a free one, and getsockname reads back which
    // it was. If a step fails, m_port stays 0.
    explicit RawPeer(QList<QByteArray> writes)
        : m_writes(std::move(writes))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        // Started last, when the listener is ready and every member has been initialised,
        // including those declared after m_thread that serve() uses.
        m_thread = std::thread([this] { serve(); });
    }
    ~RawPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR); // wakes accept()
        // serve() works on the members, so the thread has to end before they are destroyed and
        // before the listener is closed.
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/process/stream").arg(m_port)); }
    // Empty until serve() has finished reading; the bytes are stored in one go, so a half-read
    // request is never seen while more is still awaited.
    QByteArray request() const
    {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    // True as soon as the connection is taken, before any byte of a request; this is how a test
    // can see a connection that was opened ahead and is still silent.
    bool accepted() const { return m_accepted; }

private:
    void serve()
    {
        // Accepts once only. A second connection would wait in the backlog without an answer,
        // which the prewarm test relies on.
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        m_accepted = true;
        QByteArray in;
        char buffer[4096];
        // Total bytes of head and body; -1 as long as the end of the head has not been seen.
        qsizetype wanted = -1;
        while (wanted < 0 || in.size() < wanted) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            // The client closed or the read failed; whatever has arrived is kept as the request.
            if (n <= 0)
                break;
            in.append(buffer, n);
            const qsizetype headEnd = in.indexOf("\r\n\r\n");
            if (wanted < 0 && headEnd >= 0) {
                // Header names may come in any case. Lowering a copy changes no positions, so the
                // offset found also fits the original bytes.
                const qsizetype at = in.toLower().indexOf("content-length:");
                const qsizetype lineEnd = in.indexOf("\r\n", at);
                // With the head ending at 100 and a body of 13 bytes, 117 bytes are wanted: 100,
                // the 4 of the blank line, and 13. The 15 is the length of "content-length:". A
                // match beyond the head belongs to the body and is ignored; without the header the
                // body counts as empty.
                wanted = headEnd + 4 + (at >= 0 && at < headEnd ? in.mid(at + 15, lineEnd - at - 15).trimmed().toInt() : 0);
            }
        }
        {
            // Stored before the first byte of the reply, so a test that has seen the reply finds
            // the request here.
            std::lock_guard lock(m_mutex);
            m_request = in;
        }
        // With no writes at all the connection is simply closed after the request, which gives the
        // case of a peer that never replies.
        for (qsizetype i = 0; i < m_writes.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(15)); // arrive as separate reads
            if (::write(connection, m_writes[i].constData(), size_t(m_writes[i].size())) < 0)
                break;
        }
        ::close(connection);
    }

    QList<QByteArray> m_writes;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_accepted = false;
    mutable std::mutex m_mutex;
    QByteArray m_request;
};

// The 120 is the idle limit in seconds; the timeout test moves its clock to just before and just
// past it.
NetworkRequest streamRequest(const FakeHttpPeer &peer)
{
    NetworkRequest r(peer.url("/process/stream"), "POST", 120);
    r.setHeader("Content-Type", "application/json").setHeader("Accept", "text/event-stream");
    r.body = R"({"text":"hi"})";
    return r;
}
} // namespace

struct StreamCase {
    const char *name;
    FakeReply reply;
    QStringList payloads;
};

class SSEClientStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SSEClientStreams, DeliversPayloadsInOrderOnItsOwnQueueThenCompletesOnce)
{
    FakeHttpPeer peer;
    peer.route("POST", "/process/stream", GetParam().reply);
    SSEClient client;
    auto log = startStream(client, streamRequest(peer));
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    // A callback wrongly sent to the main queue gets its chance to run before the checks.
    drainMainQueue();

    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->payloads, GetParam().payloads);
    // The message is evaluated only when the check fails, and then there is an error to
    // dereference.
    EXPECT_FALSE(log->error.has_value()) << log->error->description.toStdString();
    EXPECT_EQ(log->completions, 1);
    EXPECT_FALSE(log->eventAfterCompletion);
    EXPECT_FALSE(log->onMainThread);
    // The completion records its thread as well, so this is one even for the empty body.
    EXPECT_EQ(log->threads.size(), 1u);
}

// The UTF-8 case cuts at bytes 10, 14 and 17: between the two bytes of é, in the middle of the
// four bytes of the emoji, and between the two line feeds that end the event. The client must join
// bytes before decoding. The [DONE] payload is dropped, but what follows it still arrives.
INSTANTIATE_TEST_SUITE_P(Peer, SSEClientStreams,
    ::testing::Values(
        StreamCase{"TwoEventsOneChunk", FakeReply::events({"data: {\"chunk\":\"a\"}\n\ndata: {\"chunk\":\"b\"}\n\n"}),
            {"{\"chunk\":\"a\"}", "{\"chunk\":\"b\"}"}},
        StreamCase{"EventSplitOverThreeChunks", FakeReply::events({"data: {\"chu", "nk\":\"x\"}\n", "\n"}),
            {"{\"chunk\":\"x\"}"}},
        StreamCase{"TwoDataLines", FakeReply::events({"data: one\ndata: two\n\n"}), {"one", "two"}},
        StreamCase{"DoneDoesNotEndTheStream", FakeReply::events({"data: a\n\n", "data: [DONE]\n\n", "data: b\n\n"}),
            {"a", "b"}},
        StreamCase{"FinalEventWithoutBlankLine", FakeReply::events({"data: a\n\n", "data: last"}), {"a", "last"}},
        StreamCase{"Utf8SplitAcrossChunks",
            FakeReply::split(QByteArray("data: caf\xC3\xA9 \xF0\x9F\x91\x8B\n\n"), {10, 14, 17}),
            {QString::fromUtf8("café 👋")}},
        StreamCase{"EmptyBody", FakeReply::text("", 200, "text/event-stream"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SSEClient, SendsTheRequestAsGiven)
{
    FakeHttpPeer peer;
    peer.route("POST", "/process/stream", FakeReply::events({"data: ok\n\n"}));
    NetworkRequest request = streamRequest(peer);
    request.setHeader("X-Device-Id", "device_0123456789abcdef");
    SSEClient client;
    auto log = startStream(client, request);
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));

    const auto got = peer.lastRequest("/process/stream");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->method, "POST");
    EXPECT_EQ(got->body, R"({"text":"hi"})");
    EXPECT_EQ(got->header("accept"), "text/event-stream");
    EXPECT_EQ(got->header("x-device-id"), "device_0123456789abcdef");
}

TEST(SSEClient, ErrorStatusEndsWithAnErrorNamingItAndNoPayloads)
{
    FakeHttpPeer peer;
    // The body has the form of an event on purpose: under an error status it must end up in the
    // error's body and not among the payloads.
    peer.route("POST", "/process/stream", FakeReply::text("data: looks like an event\n\n", 503, "text/event-stream"));
    SSEClient client;
    auto log = startStream(client, streamRequest(peer));
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    // Counted once as ended, before the completion ran.
    EXPECT_EQ(peer.endedExchanges("/process/stream"), 1);

    std::lock_guard lock(log->mutex);
    EXPECT_TRUE(log->payloads.isEmpty());
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain, NetworkError::httpDomain);
    EXPECT_EQ(log->error->code, 503);
    EXPECT_EQ(log->error->statusCode, 503);
    EXPECT_TRUE(log->error->description.contains("503"));
    EXPECT_EQ(log->error->body, "data: looks like an event\n\n");
}

TEST(SSEClient, DroppedConnectionDeliversWhatArrivedThenTheError)
{
    FakeHttpPeer peer;
    // The second event never gets its blank line. It must still be delivered when the connection
    // drops, and before the error.
    FakeReply reply = FakeReply::events({"data: a\n\n", "data: partial"});
    reply.closeEarly = true;
    peer.route("POST", "/process/stream", reply);
    SSEClient client;
    auto log = startStream(client, streamRequest(peer));
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    EXPECT_EQ(peer.endedExchanges("/process/stream"), 1);

    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->payloads, (QStringList{"a", "partial"}));
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain, NetworkError::transportDomain);
}

TEST(SSEClient, RefusedConnectionIsATransportError)
{
    // Only the address outlives the inner scope. The peer is gone when the stream starts, so the
    // connection is refused.
    QUrl deadUrl;
    {
        FakeHttpPeer peer;
        deadUrl = peer.url("/process/stream");
    }
    SSEClient client;
    auto log = startStream(client, NetworkRequest(deadUrl, "POST", 120));
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    std::lock_guard lock(log->mutex);
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain, NetworkError::transportDomain);
    EXPECT_EQ(log->error->code, NetworkError::cannotConnectToHost);
}

TEST(SSEClient, HungPeerTimesOutAfterTheIdleLimitInVirtualTime)
{
    FakeScheduler clock;
    FakeHttpPeer peer;
    FakeReply reply = FakeReply::events({"data: first\n\n"});
    reply.hang = true;
    peer.route("POST", "/process/stream", reply);
    SSEClient client;
    auto log = startStream(client, streamRequest(peer)); // 120 s without bytes
    // The first payload must be in before the clock moves, so that the idle time is measured from
    // the last bytes received.
    ASSERT_TRUE(waitUntil([&] { return log->received() == QStringList{"first"}; }));

    // 119.5 s is just under the limit of 120; the 0.6 s added later makes 120.1 and passes it.
    // Checking on both sides shows that the stream ends neither early nor late.
    clock.advance(119.5);
    // What the clock set off has run on the network thread: the stream is still open.
    ASSERT_TRUE(runCompletions());
    ASSERT_EQ(peer.endedExchanges(), 0);
    ASSERT_FALSE(log->completed());
    clock.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    EXPECT_EQ(peer.endedExchanges(), 1);
    std::lock_guard lock(log->mutex);
    ASSERT_TRUE(log->error);
    EXPECT_TRUE(log->error->isTimeout());
    EXPECT_EQ(log->payloads, QStringList{"first"});
}

TEST(SSEClient, WholeStreamIsLimitedEvenWhenTheIdleLimitIsLonger)
{
    FakeScheduler clock;
    FakeHttpPeer peer;
    peer.route("POST", "/process/stream", FakeReply::hung());
    SSEClient client;
    NetworkRequest request = streamRequest(peer);
    // Made longer than the limit for the whole stream, so the idle limit cannot be what ends it.
    request.timeout = 1000;
    auto log = startStream(client, request);
    ASSERT_TRUE(peer.waitForRequests(1));
    // Moving the clock before the limits are armed would leave them nothing to fire on, so the
    // test first waits for at least two timers.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() >= 2; }));

    clock.advance(SSEClient::resourceTimeout);
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    std::lock_guard lock(log->mutex);
    ASSERT_TRUE(log->error);
    EXPECT_TRUE(log->error->isTimeout());
}

TEST(SSEClient, StreamRunsOnAfterTheClientIsReleased)
{
    FakeHttpPeer peer;
    FakeReply reply = FakeReply::events({"data: a\n\n", "data: b\n\n", "data: c\n\n"});
    // The pause between events keeps the stream open when the client goes out of scope, so most of
    // it has to arrive without the client.
    reply.chunkInterval = 0.05;
    peer.route("POST", "/process/stream", reply);
    std::shared_ptr<StreamLog> log;
    {
        SSEClient client;
        log = startStream(client, streamRequest(peer));
    }
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));
    EXPECT_EQ(log->received(), (QStringList{"a", "b", "c"}));
}

TEST(SSEClient, TwoClientsStreamAtTheSameTimeOnTwoQueues)
{
    FakeHttpPeer peer;
    FakeReply reply = FakeReply::events({"data: 1\n\n", "data: 2\n\n"});
    // Pausing between events makes the two streams overlap in time.
    reply.chunkInterval = 0.05;
    peer.route("POST", "/process/stream", reply);
    SSEClient first, second;
    auto a = startStream(first, streamRequest(peer));
    auto b = startStream(second, streamRequest(peer));
    ASSERT_TRUE(waitUntil([&] { return a->completed() && b->completed(); }));
    EXPECT_EQ(a->received(), (QStringList{"1", "2"}));
    EXPECT_EQ(b->received(), (QStringList{"1", "2"}));
    // Each log holds at least the thread of its completion, so there is a first entry to compare.
    EXPECT_NE(*a->threads.begin(), *b->threads.begin());
}

namespace {
// Whether the network thread sees a connection opened ahead to that port as connected.
bool connectedAhead(quint16 port)
{
    // Shared, not on the stack: if the wait gives up first, the posted function still has valid
    // flags to write to.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto looked = std::make_shared<std::atomic<bool>>(false);
    // The sockets belong to the network thread, so they may be looked at only there. The function
    // sets "looked" last; once the test sees it, the value of "connected" is final.
    NetworkThread::shared().post([port, connected, looked] {
        for (auto *socket : NetworkThread::shared().context()->findChildren<QAbstractSocket *>(
                 QString(), Qt::FindDirectChildrenOnly))
            if (socket->peerPort() == port && socket->state() == QAbstractSocket::ConnectedState)
                *connected = true;
        *looked = true;
    });
    return waitUntil([&] { return looked->load(); }) && connected->load();
}
} // namespace

// The peer serves one connection only: the stream must go out on the one opened ahead.
TEST(SSEClient, StreamUsesTheConnectionOpenedByPrewarm)
{
    // The head gives neither a length nor chunked encoding, so the reply ends when the peer
    // closes.
    RawPeer peer({"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", "data: warm\n\n"});
    SSEClient::prewarm(peer.url());
    ASSERT_TRUE(waitUntil([&] { return peer.accepted(); }));
    // The peer can accept before the client's side has noticed that it is connected. Both are
    // awaited, or the stream might start too soon to find the open connection.
    ASSERT_TRUE(waitUntil([&] { return connectedAhead(quint16(peer.url().port())); }));
    // The counter belongs to the whole process and other tests may have raised it, so only the
    // difference counts.
    const int usedBefore = HttpStream::warmConnectionsUsed();
    SSEClient client;
    NetworkRequest request(peer.url(), "POST", 10);
    request.body = R"({"text":"hi"})";
    auto log = startStream(client, request);
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }, 10000));
    EXPECT_EQ(log->received(), QStringList{"warm"});
    EXPECT_FALSE(log->error) << log->error->description.toStdString();
    EXPECT_TRUE(peer.request().startsWith("POST /process/stream HTTP/1.1\r\n"));
    EXPECT_EQ(HttpStream::warmConnectionsUsed(), usedBefore + 1);
}

struct FramingCase {
    const char *name;
    QList<QByteArray> writes; // the peer closes after the last
    QStringList payloads;
    std::optional<int> errorCode; // none: a clean end
    const char *describes;        // part of the error's description
};

class SSEClientFraming : public ::testing::TestWithParam<FramingCase> {};

// A reply ends well only at its terminating chunk, after its Content-Length bytes or, having
// neither, when the peer closes. Whatever arrived before a cut is still delivered.
TEST_P(SSEClientFraming, EndsCleanlyOnlyWhenTheReplyIsWhole)
{
    const FramingCase &c = GetParam();
    RawPeer peer(c.writes);
    SSEClient client;
    auto log = startStream(client, NetworkRequest(peer.url(), "POST", 120));
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }, 10000));

    // Payloads are compared for clean and failed endings alike: a cut may not lose what came
    // before it.
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->payloads, c.payloads);
    EXPECT_EQ(log->completions, 1);
    if (!c.errorCode) {
        EXPECT_FALSE(log->error.has_value()) << log->error->description.toStdString();
        return;
    }
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain, NetworkError::transportDomain);
    EXPECT_EQ(log->error->code, *c.errorCode);
    EXPECT_TRUE(log->error->description.contains(QLatin1String(c.describes))) << log->error->description.toStdString();
}

namespace {
// This head is complete, with its blank line. The plain one below is left open so that a case can
// add Content-Length or end it at once.
const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
const QByteArray plainHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
} // namespace

// Chunk sizes are hexadecimal. "data: a", with its two line feeds, is 9 bytes. The chunk cut
// inside announces 20, which is 32 bytes, and only 16 arrive; the unfinished "data: b" is
// delivered all the same. With Content-Length 40 and 9 bytes received, the error has to name both
// numbers.
INSTANTIATE_TEST_SUITE_P(Peer, SSEClientFraming,
    ::testing::Values(
        FramingCase{"ChunkedWhole", {chunkedHead, "9\r\ndata: a\n\n\r\n", "0\r\n\r\n"}, {"a"}, std::nullopt, ""},
        FramingCase{"ChunkedWithExtensionAndTrailer",
            {chunkedHead + "9;x=1\r\ndata: a\n\n\r\n", "0\r\nX-Trailer: 1\r\n\r\n"}, {"a"}, std::nullopt, ""},
        FramingCase{"ChunkedCutBeforeTheLastChunk", {chunkedHead + "9\r\ndata: a\n\n\r\n"}, {"a"},
            NetworkError::connectionLost, "last chunk"},
        FramingCase{"ChunkedCutInsideAChunk", {chunkedHead, "20\r\ndata: a\n\ndata: b"}, {"a", "b"},
            NetworkError::connectionLost, "last chunk"},
        FramingCase{"LengthWhole", {plainHead + "Content-Length: 9\r\n\r\n", "data: a\n\n"}, {"a"}, std::nullopt, ""},
        FramingCase{"LengthCutShort", {plainHead + "Content-Length: 40\r\n\r\ndata: a\n\n"}, {"a"},
            NetworkError::connectionLost, "after 9 of the reply's 40 bytes"},
        FramingCase{"EndedByClose", {plainHead + "\r\n", "data: a\n\n"}, {"a"}, std::nullopt, ""},
        FramingCase{"InterimReplyFirst",
            {"HTTP/1.1 100 Continue\r\n\r\n", plainHead + "Content-Length: 9\r\n\r\ndata: a\n\n"}, {"a"},
            std::nullopt, ""},
        FramingCase{"CutInTheHeaders", {"HTTP/1.1 200 OK\r\nContent-Ty"}, {}, NetworkError::connectionLost, "headers"},
        FramingCase{"ClosedWithoutAReply", {}, {}, NetworkError::connectionLost, "before any reply"},
        FramingCase{"MalformedChunkSize", {chunkedHead + "zz\r\ndata: a\n\n\r\n"}, {}, NetworkError::unknown,
            "malformed chunk"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SSEClient, HeaderWithALineBreakIsRefusedBeforeSending)
{
    RawPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    NetworkRequest request(peer.url(), "POST", 120);
    // Written out as it stands, this value would become two header lines, so the request has to
    // fail before anything is sent.
    request.setHeader("X-Note", "a\r\nX-Injected: 1");
    SSEClient client;
    auto log = startStream(client, request);
    ASSERT_TRUE(waitUntil([&] { return log->completed(); }));

    std::lock_guard lock(log->mutex);
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain, NetworkError::transportDomain);
    // The peer stood ready to answer, so an empty request here means that no bytes of one reached
    // it.
    EXPECT_TRUE(peer.request().isEmpty());
}
