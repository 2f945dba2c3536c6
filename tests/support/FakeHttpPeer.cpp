/*
 * Runs an HTTP server on its own threads, records the requests that reach it and answers them from
 * a table of routes. handle() captures a request and picks its route under m_mutex, then runs the
 * route's handler outside the lock, and writeReply() sends the result as a plain body, a stream
 * cut short or a chunked stream. m_cv wakes both tests waiting for requests and workers sleeping
 * in pause(). A separate table of live peers by port lets the program's reports of ended exchanges
 * find the right peer. Stopping has to wake the sleeping workers before the server thread can be
 * joined.
 */
#include "support/FakeHttpPeer.h"

#include "core/ExchangeObserver.h"
#include "support/TestUtil.h"

#include <httplib.h>

#include <QDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>

namespace {
// The peers alive, by port, for the program's reports of ended exchanges.
std::mutex g_peersMutex;
// Guarded by g_peersMutex. Where a peer's m_mutex is needed as well, g_peersMutex is taken first;
// the opposite order could deadlock.
std::map<int, FakeHttpPeer *> g_peers;

// Converts from network byte order. Other address families give -1, which matches no real port.
int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// Shuts down, unanswered, the connection of this process between the two ports. The server
// library gives its handlers no socket, so it is found among the process's open files.
bool shutDownConnection(int localPort, int clientPort)
{
    // System is needed to list the sockets, whose entries are links to no real file.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        // When the client runs in this process too, its socket has the same two ports the other
        // way round, so comparing them in this order picks the server's end.
        if (portOf(local) == localPort && portOf(peer) == clientPort) {
            // The library's late write to the closed connection must not end the process.
            static std::once_flag quietPipe;
            std::call_once(quietPipe, [] { std::signal(SIGPIPE, SIG_IGN); });
            // Shut down but not closed: the descriptor still belongs to the server library, and
            // closing it here could free its number for another file.
            return ::shutdown(fd, SHUT_RDWR) == 0;
        }
    }
    return false;
}
} // namespace

QByteArray CapturedRequest::header(const QByteArray &name) const
{
    // The first match wins when a header was sent more than once.
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

const CapturedPart *CapturedRequest::part(const QByteArray &name) const
{
    for (const CapturedPart &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

QJsonObject CapturedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeReply FakeReply::json(const QJsonObject &object, int status)
{
    FakeReply r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

FakeReply FakeReply::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeReply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

FakeReply FakeReply::events(const QList<QByteArray> &chunks)
{
    FakeReply r;
    r.contentType = "text/event-stream";
    r.chunks = chunks;
    return r;
}

// Offsets count from the start of the body and must ascend: "abcdef" with offsets 2 and 5 becomes
// "ab", "cde" and "f". With no offsets the body is still sent as a chunked reply, in one piece.
FakeReply FakeReply::split(const QByteArray &body, const QList<int> &offsets, const QByteArray &contentType)
{
    FakeReply r;
    r.contentType = contentType;
    int from = 0;
    for (int at : offsets) {
        r.chunks.append(body.mid(from, at - from));
        from = at;
    }
    r.chunks.append(body.mid(from));
    return r;
}

FakeReply FakeReply::hung(const QByteArray &contentType)
{
    FakeReply r;
    r.contentType = contentType;
    // With neither body nor chunks, this flag alone leads writeReply() to the streaming branch,
    // which then has nothing to write before it waits.
    r.hang = true;
    return r;
}

FakeReply &FakeReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

FakeReply &FakeReply::withDelay(double seconds)
{
    delay = seconds;
    return *this;
}

FakeHttpPeer::FakeHttpPeer(int port)
    : m_server(std::make_unique<httplib::Server>())
{
    // Hung replies hold a worker each; leave room for the rest.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_server->set_tcp_nodelay(true);
    // One request per connection: stop() then never waits on an idle keep-alive connection.
    m_server->set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res, {}, {}); };
    // Bodies are read raw; the library insists on parsing multipart bodies, so those come as parts.
    auto withBody = [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        if (req.is_multipart_form_data()) {
            QList<CapturedPart> parts;
            // The first callback opens a part and the second receives its bytes, possibly in
            // several pieces, so they are appended to the newest part.
            reader(
                [&](const httplib::MultipartFormData &part) {
                    parts.append({QByteArray::fromStdString(part.name), QByteArray::fromStdString(part.filename),
                        QByteArray::fromStdString(part.content_type), {}});
                    return true;
                },
                [&](const char *data, size_t length) {
                    if (!parts.isEmpty())
                        parts.last().content.append(data, qsizetype(length));
                    return true;
                });
            handle(req, res, {}, parts);
            return;
        }
        std::string body;
        reader([&](const char *data, size_t length) {
            body.append(data, length);
            return true;
        });
        handle(req, res, QByteArray::fromStdString(body), {});
    };
    // The library only sorts by method here; paths are matched in handle() against our own routes,
    // which can change while the server runs. The library passes HEAD requests to the GET handler.
    m_server->Get(".*", handler);
    m_server->Options(".*", handler);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    m_server->Delete(".*", withBody);
    // Binding is done before the thread starts, so m_port is settled by the time anyone can ask
    // for it.
    if (port == 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    else if (m_server->bind_to_port("127.0.0.1", port))
        m_port = port;
    else
        qFatal("FakeHttpPeer: port %d is taken", port);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waiting here means that a stop() right after construction finds a running server to stop.
    while (!m_server->is_running())
        std::this_thread::yield();
    static std::once_flag listening;
    // One static function serves all peers and finds the right one by port, so it is registered
    // once per process.
    std::call_once(listening, [] { ExchangeObserver::setEnded(&FakeHttpPeer::exchangeEnded); });
    std::lock_guard lock(g_peersMutex);
    g_peers[m_port] = this;
}

FakeHttpPeer::~FakeHttpPeer()
{
    {
        // The peer leaves the table before it shuts down, so a late report can no longer reach an
        // object that is being destroyed.
        std::lock_guard lock(g_peersMutex);
        // A stopped peer's port may have gone to a newer one.
        if (auto it = g_peers.find(m_port); it != g_peers.end() && it->second == this)
            g_peers.erase(it);
    }
    stop();
}

void FakeHttpPeer::exchangeEnded(const QUrl &url)
{
    if (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost"))
        return;
    std::lock_guard peersLock(g_peersMutex);
    // A URL without an explicit port gives -1 here and so finds no peer.
    const auto it = g_peers.find(url.port());
    if (it == g_peers.end())
        return;
    FakeHttpPeer *peer = it->second;
    // g_peersMutex is still held, so the peer's destructor cannot get past its own removal from
    // the table while the count is made.
    std::lock_guard lock(peer->m_mutex);
    // The key is the decoded path without the query: "/a%20b?x=1" is counted under "/a b".
    ++peer->m_ended[url.path(QUrl::FullyDecoded)];
}

void FakeHttpPeer::stop()
{
    {
        // The flag changes under the lock so that a worker that has just checked it in pause(),
        // but is not asleep yet, cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    m_server->stop();
    // The server thread ends only after its workers, which is why they were woken first. The
    // joinable() check lets a second call pass, such as the destructor's after a test's own
    // stop().
    if (m_thread.joinable())
        m_thread.join();
}

QUrl FakeHttpPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeHttpPeer::url(const QString &path) const
{
    return QUrl(baseUrl().toString() + path);
}

void FakeHttpPeer::route(const QByteArray &method, const QString &path, FakeReply reply)
{
    route(method, path, [reply](const CapturedRequest &) { return reply; });
}

void FakeHttpPeer::route(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // New routes go to the end and handle() searches from the end, so adding the same route again
    // overrides the earlier one without removing it.
    m_routes.push_back({method, path, false, std::move(handler)});
}

void FakeHttpPeer::routePrefix(const QByteArray &method, const QString &prefix, FakeReply reply)
{
    routePrefix(method, prefix, [reply](const CapturedRequest &) { return reply; });
}

void FakeHttpPeer::routePrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.push_back({method, prefix, true, std::move(handler)});
}

void FakeHttpPeer::routeSequence(const QByteArray &method, const QString &path, QList<FakeReply> replies)
{
    // handle() copies the handler for each request, so the position is shared through a pointer;
    // inside the lambda every copy would start again at 0. It is atomic because requests are
    // served in parallel.
    auto next = std::make_shared<std::atomic<int>>(0);
    route(method, path, [replies, next](const CapturedRequest &) {
        // Three replies are used as 0, 1, 2, 2 and so on. An empty list gives index -1, for which
        // value() returns the 500 fallback.
        const int i = std::min<int>(next->fetch_add(1), int(replies.size()) - 1);
        return replies.value(i, FakeReply::text("no reply", 500));
    });
}

void FakeHttpPeer::clearRoutes()
{
    std::lock_guard lock(m_mutex);
    m_routes.clear();
}

QList<CapturedRequest> FakeHttpPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<CapturedRequest> FakeHttpPeer::requests(const QString &path) const
{
    QList<CapturedRequest> out;
    // Works on a copy, so the lock is not held while filtering. Callers must not hold m_mutex,
    // since requests() takes it.
    for (const CapturedRequest &r : requests())
        if (path.isEmpty() || r.path == path)
            out.append(r);
    return out;
}

int FakeHttpPeer::requestCount(const QString &path) const
{
    return int(requests(path).size());
}

int FakeHttpPeer::requestCount(const QByteArray &method, const QString &path) const
{
    const QList<CapturedRequest> list = requests(path);
    return int(std::count_if(list.begin(), list.end(), [&](const CapturedRequest &r) { return r.method == method; }));
}

void FakeHttpPeer::setKeepAlive(bool keepAlive)
{
    m_server->set_keep_alive_max_count(keepAlive ? 100 : 1);
}

void FakeHttpPeer::closeBeforeReplyingToPosts(int count, bool keptAliveOnly)
{
    std::lock_guard lock(m_mutex);
    m_postsToDrop = count;
    m_dropKeptAliveOnly = keptAliveOnly;
}

std::optional<CapturedRequest> FakeHttpPeer::lastRequest(const QString &path) const
{
    const QList<CapturedRequest> list = requests(path);
    if (list.isEmpty())
        return std::nullopt;
    return list.last();
}

void FakeHttpPeer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // The counts per connection stay, so a connection that carried a request before this call is
    // still treated as kept alive.
    m_ended.clear();
}

bool FakeHttpPeer::waitForRequests(int count, const QString &path, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // handle() notifies after each capture. The total since the last clearRequests() is compared,
    // so requests that arrived before the call count too, and a stop() does not end the wait
    // early.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count_if(m_requests.begin(), m_requests.end(),
                   [&](const CapturedRequest &r) { return path.isEmpty() || r.path == path; })
            >= count;
    });
}

int FakeHttpPeer::endedExchanges(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    if (!path.isEmpty())
        return m_ended.value(path);
    int all = 0;
    for (int n : m_ended)
        all += n;
    return all;
}

int FakeHttpPeer::endedExchangesUnder(const QString &prefix) const
{
    std::lock_guard lock(m_mutex);
    int all = 0;
    for (auto it = m_ended.cbegin(); it != m_ended.cend(); ++it)
        if (it.key().startsWith(prefix))
            all += it.value();
    return all;
}

bool FakeHttpPeer::waitForExchanges(int count, const QString &path, int timeoutMs) const
{
    // exchangeEnded() does not signal m_cv, so this checks the count repeatedly while the event
    // loop runs.
    const bool ended = waitUntil([&] { return endedExchanges(path) >= count; }, timeoutMs);
    // runCompletions() stands on the left so that it runs even when the count was not reached; its
    // time limit is separate from the one above.
    return runCompletions(timeoutMs) && ended;
}

bool FakeHttpPeer::waitForExchangesUnder(int count, const QString &prefix, int timeoutMs) const
{
    const bool ended = waitUntil([&] { return endedExchangesUnder(prefix) >= count; }, timeoutMs);
    return runCompletions(timeoutMs) && ended;
}

int FakeHttpPeer::openReplies() const
{
    return *m_open;
}

// Sleeps on m_cv so that stop() can cut any wait short. True means the full time passed and the
// caller may go on writing.
bool FakeHttpPeer::pause(double seconds)
{
    std::unique_lock lock(m_mutex);
    if (seconds < 0) {
        m_cv.wait(lock, [this] { return m_stopping; });
        return false;
    }
    if (seconds == 0)
        return !m_stopping;
    // wait_for() returns the predicate's value, so true there means stopping, hence the negation.
    return !m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping; });
}

void FakeHttpPeer::handle(
    const httplib::Request &req, httplib::Response &res, const QByteArray &body, const QList<CapturedPart> &parts)
{
    CapturedRequest captured;
    captured.method = QByteArray::fromStdString(req.method);
    captured.path = QString::fromStdString(req.path);
    captured.target = QByteArray::fromStdString(req.target);
    for (const auto &[k, v] : req.params)
        captured.query.addQueryItem(QString::fromStdString(k), QString::fromStdString(v));
    for (const auto &[k, v] : req.headers) {
        // The library adds the socket's addresses as pseudo headers.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
            continue;
        captured.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
    }
    captured.body = body;
    captured.parts = parts;

    Handler handler;
    bool drop = false;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(captured);
        // The old count is what matters: the first request from a client port sees 0 and is not
        // kept alive, the second sees 1 and is.
        const bool keptAlive = m_requestsByClientPort[req.remote_port]++ > 0;
        // Only a POST that qualifies uses up the count. With a count of 1 and keptAliveOnly, a
        // POST on a fresh connection is answered as usual and the next one on that same connection
        // is dropped.
        if (captured.method == "POST" && m_postsToDrop > 0 && (keptAlive || !m_dropKeptAliveOnly)) {
            --m_postsToDrop;
            drop = true;
        }
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
            const bool methodMatches = it->method == "*" || it->method == captured.method
                || (captured.method == "HEAD" && it->method == "GET");
            const bool pathMatches = it->prefix ? captured.path.startsWith(it->path) : captured.path == it->path;
            if (methodMatches && pathMatches) {
                // Copied so that it can run after the lock is released: a handler may then call
                // the peer's own methods, and clearRoutes() cannot take it away in the middle of a
                // call.
                handler = it->handler;
                break;
            }
        }
    }
    // Waiting tests wake before the reply is delayed or written. The route is already chosen by
    // then, so one added after waitForRequests() returns affects later requests only.
    m_cv.notify_all();
    if (drop && shutDownConnection(m_port, req.remote_port))
        return;

    const FakeReply reply = handler ? handler(captured)
                                    : FakeReply::text("no route for " + captured.method + " " + captured.path.toUtf8(),
                                        404);
    // A negative delay ends only when the peer stops, so such a request always takes this branch.
    if (reply.delay != 0 && !pause(reply.delay)) {
        res.status = 503;
        return;
    }
    writeReply(reply, res);
}

// Set chunks take precedence and the body is then not sent; if both hang and closeEarly are set,
// hang wins.
void FakeHttpPeer::writeReply(const FakeReply &reply, httplib::Response &res)
{
    res.status = reply.status;
    for (const auto &[k, v] : reply.headers)
        res.set_header(k.toStdString(), v.toStdString());
    const std::string contentType = reply.contentType.toStdString();
    if (reply.chunks.isEmpty() && !reply.hang && !reply.closeEarly) {
        res.set_content(reply.body.toStdString(), contentType);
        return;
    }
    if (reply.closeEarly && !reply.hang) {
        // A reply dropped early announces more than it sends: no client can take the cut for the end
        // of the reply (an unfinished chunked body is sometimes read as complete). Its pieces still
        // come apart, with the pauses between them.
        const QList<QByteArray> pieces = reply.chunks.isEmpty() ? QList<QByteArray>{reply.body} : reply.chunks;
        // Pieces of 5 and 7 bytes total 12, so 28 are announced and the client stays 16 short.
        size_t total = 0;
        for (const QByteArray &piece : pieces)
            total += size_t(piece.size());
        // Raised before the stream starts and lowered by the release callback, which runs whether
        // or not the write succeeded. That callback holds the shared counter itself, so it does
        // not depend on the peer.
        ++*m_open;
        res.set_content_provider(
            total + 16, contentType,
            [this, pieces, interval = reply.chunkInterval](size_t, size_t, httplib::DataSink &sink) {
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    if (i > 0 && !pause(interval))
                        return false;
                    if (!pieces[i].isEmpty() && !sink.write(pieces[i].constData(), size_t(pieces[i].size())))
                        return false;
                }
                // False tells the library that the provider failed, so it gives up the connection
                // and does not ask for the remaining bytes.
                return false;
            },
            [open = m_open](bool) { --*open; });
        return;
    }
    QList<QByteArray> chunks = reply.chunks;
    // Without chunks, only a hanging reply gets this far: its body goes out as one chunk before
    // the silence, and an empty body sends none.
    if (chunks.isEmpty() && !reply.body.isEmpty())
        chunks.append(reply.body);
    ++*m_open;
    res.set_chunked_content_provider(
        contentType,
        [this, chunks, reply](size_t, httplib::DataSink &sink) {
            for (qsizetype i = 0; i < chunks.size(); ++i) {
                // The pause lies between writes, never before the first: three chunks at 0.02
                // seconds take 0.04 seconds of pauses.
                if (i > 0 && !pause(reply.chunkInterval))
                    return false;
                if (i > 0 && reply.beforeWrite)
                    reply.beforeWrite(i);
                // A zero-length chunk marks the end of a chunked body, so an empty one is not
                // written; its pause and its beforeWrite call still take place.
                if (!chunks[i].isEmpty() && !sink.write(chunks[i].constData(), size_t(chunks[i].size())))
                    return false;
            }
            if (reply.hang) {
                // Returns only when the peer stops, and the reply then ends without its closing
                // chunk.
                pause(-1);
                return false;
            }
            // Sends the closing chunk. A reply that was cut off returned earlier, so onWritten is
            // called only for one that went through to its end.
            sink.done();
            if (reply.onWritten)
                reply.onWritten();
            return true;
        },
        [open = m_open](bool) { --*open; });
}
