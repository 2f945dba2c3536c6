#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <atomic>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// One field of a multipart/form-data body.
struct CapturedPart {
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray content;
};

// A request as the peer received it.
struct CapturedRequest {
    QByteArray method;
    QString path;                                // without the query
    QByteArray target;                           // the request target as sent, still encoded
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent
    QByteArray body;                             // raw bytes (empty for multipart bodies)
    QList<CapturedPart> parts;                   // multipart/form-data bodies, parsed; a malformed one gets 400

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    const CapturedPart *part(const QByteArray &name) const; // nullptr when absent
    QJsonObject json() const;                     // body as a JSON object (empty when it is not one)
};

// What the peer answers. The body goes out whole unless `chunks` is set: then each chunk is one
// separate write of a chunked reply (split wherever the test likes, also inside a UTF-8 character),
// with `chunkInterval` seconds between writes so the client reads them apart.
struct FakeReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<QByteArray> chunks;
    double delay = 0;           // seconds before answering; negative: never answer (until stop)
    double chunkInterval = 0.02;
    bool hang = false;          // after the body/chunks keep the connection open until stop()
    bool closeEarly = false;    // after the body/chunks drop the connection without ending the reply
    // Called on the peer's thread once a chunked reply's last byte is written and the reply ended.
    std::function<void()> onWritten;
    // Called on the peer's thread before each write of a chunked reply after the first, with the
    // write's index: the write waits until it returns (a test sends the rest when it chooses).
    std::function<void(qsizetype)> beforeWrite;

    static FakeReply json(const QJsonObject &object, int status = 200);
    static FakeReply text(const QByteArray &body, int status = 200, const QByteArray &contentType = "text/plain");
    // A server-sent-event reply written in the given pieces.
    static FakeReply events(const QList<QByteArray> &chunks);
    // `body` cut at the given byte offsets into separate writes.
    static FakeReply split(const QByteArray &body, const QList<int> &offsets,
        const QByteArray &contentType = "text/event-stream");
    // Headers sent, then silence until the peer stops.
    static FakeReply hung(const QByteArray &contentType = "text/event-stream");

    FakeReply &withHeader(const QByteArray &name, const QByteArray &value);
    FakeReply &withDelay(double seconds);
};

// An HTTP peer on 127.0.0.1 with a free port, for tests of clients of the local services and the
// backend. Routes are matched newest first, by method ("*" for any; HEAD also matches GET routes)
// and by exact path or path prefix; unmatched requests get 404. Every request is captured.
// Thread-safe; stops (releasing hung replies) in its destructor.
class FakeHttpPeer {
public:
    using Handler = std::function<FakeReply(const CapturedRequest &)>;

    // On a free port, or on `port` (a peer that comes back where one was refused before).
    explicit FakeHttpPeer(int port = 0);
    ~FakeHttpPeer();
    FakeHttpPeer(const FakeHttpPeer &) = delete;
    FakeHttpPeer &operator=(const FakeHttpPeer &) = delete;

    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString &path) const;
    int port() const { return m_port; }

    void route(const QByteArray &method, const QString &path, FakeReply reply);
    void route(const QByteArray &method, const QString &path, Handler handler);
    void routePrefix(const QByteArray &method, const QString &prefix, FakeReply reply);
    void routePrefix(const QByteArray &method, const QString &prefix, Handler handler);
    // Answers the next requests of that route with these replies in turn, the last one repeating.
    void routeSequence(const QByteArray &method, const QString &path, QList<FakeReply> replies);
    void clearRoutes();

    QList<CapturedRequest> requests() const;
    QList<CapturedRequest> requests(const QString &path) const;
    int requestCount(const QString &path = {}) const;
    // Requests of that method (and path, when given) that arrived.
    int requestCount(const QByteArray &method, const QString &path) const;

    // Connections stay open for further requests (by default each carries one request and closes).
    void setKeepAlive(bool keepAlive);
    // The next `count` POSTs are received (and captured) and their connection is closed before any
    // reply, as by a server whose idle connection timed out just as the request came. With
    // keptAliveOnly, only a POST that arrives on a connection that already carried a request.
    void closeBeforeReplyingToPosts(int count, bool keptAliveOnly = true);
    std::optional<CapturedRequest> lastRequest(const QString &path = {}) const;
    // Forgets the captured requests and the ended exchanges.
    void clearRequests();
    // Blocks (without running the event loop) until `count` requests of that path arrived.
    bool waitForRequests(int count, const QString &path = {}, int timeoutMs = 5000) const;
    // Exchanges with this peer, of that path, that the program has seen end (answered, failed,
    // timed out or cancelled, also before the request got here), counted once the exchange's own
    // end handler ran.
    int endedExchanges(const QString &path = {}) const;
    int endedExchangesUnder(const QString &prefix) const;
    // Runs the event loop until `count` exchanges of that path have ended and what their ends
    // handed on has run: the shared session's completions and the main queue's work. The wait for
    // one exchange, where a quiet moment (no open reply) also comes before the request is sent.
    bool waitForExchanges(int count, const QString &path = {}, int timeoutMs = 20000) const;
    // The same for the paths that start with the prefix.
    bool waitForExchangesUnder(int count, const QString &prefix, int timeoutMs = 20000) const;
    // Replies that are still being written or held open.
    int openReplies() const;

    // Releases hung replies and stops listening. Idempotent.
    void stop();

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix;
        Handler handler;
    };
    void handle(const httplib::Request &req, httplib::Response &res, const QByteArray &body,
        const QList<CapturedPart> &parts);
    void writeReply(const FakeReply &reply, httplib::Response &res);
    // Waits up to `seconds` (forever when negative); false when the peer is stopping.
    bool pause(double seconds);
    // Counts an exchange's end for the live peer on that address.
    static void exchangeEnded(const QUrl &url);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Route> m_routes;
    QList<CapturedRequest> m_requests;
    QHash<QString, int> m_ended; // by path
    bool m_stopping = false;
    int m_postsToDrop = 0;
    bool m_dropKeptAliveOnly = true;
    QHash<int, int> m_requestsByClientPort; // requests seen per connection (its client port)
    std::shared_ptr<std::atomic<int>> m_open = std::make_shared<std::atomic<int>>(0);
};
