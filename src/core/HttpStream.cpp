/*
 * Speaks HTTP/1.1 over a socket of its own, one request per connection. begin() checks the request
 * and builds its bytes, then takes a connection opened ahead by preconnect() or opens a new one;
 * sendRequest() passes the caller's gate before writing. Arriving bytes gather in m_in, and
 * parse() moves through the stages of the reply, handing body bytes to deliver(). The exchange
 * ends once, through finish() or, if the stream is deleted first, the destructor. Streams and the
 * list of warm connections belong to the network thread and use no lock.
 */
#include "core/HttpStream.h"

#include "core/ExchangeObserver.h"
#include "core/NetworkThread.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include <atomic>

namespace {
// Accepts the characters HTTP allows in a method or header name. Spaces, colons and line breaks
// are refused, since they would end the name early: "X-Id" passes, "X Id" and empty text do not.
bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Header values may not carry line breaks: they would start a header (or a request) of their own.
bool isFieldValue(const QByteArray &s)
{
    return !s.contains('\r') && !s.contains('\n') && !s.contains('\0');
}

// Ignores case, as header names do: "content-length" matches "Content-Length".
bool isOneOf(const QByteArray &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The key under which warm connections are matched. The default port is written out, so an https
// URL without a port and one with port 443 give the same origin.
QString originOf(const QUrl &url)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + "://" + url.host().toLower() + ':' + QString::number(url.port(tls ? 443 : 80));
}

// Connections opened ahead, not yet used (network thread only).
struct WarmConnection {
    QString origin;
    // Turns null if the socket is deleted elsewhere; takeWarm() passes over such entries and
    // dropWarm() sweeps them out.
    QPointer<QAbstractSocket> socket;
    // Scheduler uptime when connecting began, so the time spent on the handshake counts towards
    // the lifetime.
    double openedAt = 0;
};
QList<WarmConnection> &warmConnections()
{
    static QList<WarmConnection> list;
    return list;
}
// Counts requests that went out on a warm connection; atomic, so it can be read off the network
// thread.
std::atomic<int> g_warmUsed{0};

// Takes the socket off the list, along with entries whose socket is already gone, then closes it.
// Its signals are disconnected before abort(), which would otherwise emit disconnected and call
// this function again. Deletion is deferred because the call may come from one of the socket's own
// signals.
void dropWarm(QAbstractSocket *socket)
{
    warmConnections().removeIf([socket](const WarmConnection &w) { return !w.socket || w.socket == socket; });
    if (socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
}

// A connection for origin that is ready and untouched, taken out of the list; nullptr when none.
QAbstractSocket *takeWarm(const QString &origin, bool tls)
{
    const double now = Scheduler::shared().uptime();
    auto &list = warmConnections();
    for (qsizetype i = 0; i < list.size(); ++i) {
        QAbstractSocket *socket = list[i].socket;
        if (!socket || list[i].origin != origin)
            continue;
        // Bytes that arrived before any request cannot be its reply, so such a connection does not
        // count as ready. With TLS the handshake must be over as well.
        const bool ready = socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0
            && (!tls || static_cast<QSslSocket *>(socket)->isEncrypted());
        const bool fresh = now - list[i].openedAt <= HttpStream::warmConnectionLifetime;
        // Age is checked before readiness, so a connection that is too old goes even if it is
        // still connecting.
        if (!fresh) {
            dropWarm(socket);
            --i;
            continue;
        }
        // It may still be connecting, so it stays in the list for a later request.
        if (!ready)
            continue;
        list.removeAt(i);
        QObject::disconnect(socket, nullptr, socket, nullptr); // the list's own watchers
        return socket;
    }
    return nullptr;
}

// Errors without a code of their own, TLS failures among them, become unknown; the caller adds the
// socket's own error text.
int transportCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkError::cannotConnectToHost;
    case QAbstractSocket::HostNotFoundError:
        return NetworkError::cannotFindHost;
    case QAbstractSocket::RemoteHostClosedError:
        return NetworkError::connectionLost;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkError::timedOut;
    default:
        return NetworkError::unknown;
    }
}
} // namespace

// Opens a connection without sending anything on it, for a later repeatable request to the same
// origin. A URL that cannot be used is ignored without an error. The loop over the old entries
// runs on a copy of the list, because dropWarm() removes from the list itself.
void HttpStream::preconnect(const QUrl &url)
{
    Q_ASSERT(NetworkThread::shared().isCurrent());
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && !tls)
        || (tls && !QSslSocket::supportsSsl()))
        return;
    const QString origin = originOf(url);
    // One connection ahead per origin: a newer one replaces it.
    for (const WarmConnection &w : QList<WarmConnection>(warmConnections()))
        if (w.origin == origin)
            dropWarm(w.socket);
    QAbstractSocket *socket = tls ? new QSslSocket(NetworkThread::shared().context())
                                  : new QTcpSocket(NetworkThread::shared().context());
    // Listed and watched before connecting starts, so a failure at any point finds the entry to
    // remove.
    warmConnections().append({origin, socket, Scheduler::shared().uptime()});
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [socket] { dropWarm(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { dropWarm(socket); });
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

int HttpStream::warmConnectionsUsed()
{
    return g_warmUsed;
}

// With once set, the request stays off warm connections, where it might have to be sent twice. A
// request refused by begin() calls onFinished before this returns; the pointer is still valid
// then, as finish() leaves the deletion to the event loop.
HttpStream *HttpStream::start(const NetworkRequest &request, Limits limits, Handlers handlers, bool once)
{
    Q_ASSERT(NetworkThread::shared().isCurrent());
    // A child of the thread's context, so a stream still open when the thread stops is ended too.
    auto *stream = new HttpStream(limits, std::move(handlers), NetworkThread::shared().context());
    stream->begin(request, once);
    return stream;
}

// Harmless after the end: finish() returns at once when m_done is set.
void HttpStream::cancel()
{
    fail(NetworkError::cancelled, QStringLiteral("cancelled"));
}

HttpStream::HttpStream(Limits limits, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_handlers(std::move(handlers))
{
}

// Reached with the exchange still open when the parent context is deleted. The caller then still
// hears of the end, as a cancellation. finish() is not used because it would schedule the deletion
// of an object already being destroyed.
HttpStream::~HttpStream()
{
    if (m_done)
        return;
    m_done = true;
    m_deadlines.stop();
    ExchangeObserver::notifyEnded(m_url);
    NetworkError error = NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"));
    error.requestSent = m_sent;
    if (auto onFinished = std::move(m_handlers.onFinished))
        onFinished({m_response, error});
}

void HttpStream::begin(const NetworkRequest &request, bool once)
{
    const QUrl &url = request.url;
    m_url = url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(NetworkError::badURL, QStringLiteral("unsupported URL"));
        return;
    }
    const bool tls = scheme == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) {
        fail(NetworkError::unknown, QStringLiteral("TLS is not available"));
        return;
    }
    if (!isToken(request.method)) {
        fail(NetworkError::unknown, QStringLiteral("invalid request method"));
        return;
    }

    // The request target is the path and query; a fragment is not sent. "/a?b=1#c" gives "/a?b=1",
    // and an empty path becomes "/".
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // A reply to HEAD may announce a length but has no body, so endOfHeaders() must know not to
    // wait for one.
    m_isHead = request.method == "HEAD";
    m_head = request.method + ' ' + target + " HTTP/1.1\r\n";
    // User name and password are left out of the Host header; a port given in the URL stays in.
    m_head += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto &[name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) {
            fail(NetworkError::unknown, QStringLiteral("invalid request header"));
            return;
        }
        // Framing and the connection are this class's business.
        if (isOneOf(name, {"Host", "Content-Length", "Transfer-Encoding", "Connection"}))
            continue;
        m_head += name + ": " + value + "\r\n";
    }
    // A POST with an empty body still says "Content-Length: 0"; a GET without a body says nothing.
    if (!request.body.isEmpty() || isOneOf(request.method, {"POST", "PUT", "PATCH"}))
        m_head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // The connection serves this request alone, so the peer is told to close it after the reply.
    m_head += "Connection: close\r\n\r\n";
    m_head += request.body;
    // Kept whole for a retry, because writeRequest() empties m_head.
    m_request = m_head;
    m_tls = tls;
    m_maxReplyBytes = request.maxReplyBytes;

    // Started before connecting, so connecting, the wait at the gate and a retry all fall under
    // the same deadlines; a retry does not start them anew.
    m_deadlines.start(m_limits, this, [this] { timeOut(); });

    // A connection opened ahead may have been dropped by the peer unseen: only a request that may
    // be sent again on a fresh one goes out on it.
    if (QAbstractSocket *warm = once ? nullptr : takeWarm(originOf(url), tls)) {
        m_onWarmConnection = true;
        ++g_warmUsed;
        attach(warm);
        // The socket is already connected, so no connected or encrypted signal will come to
        // trigger this.
        sendRequest();
        return;
    }
    connectFresh();
}

// The stream takes ownership; a warm socket belonged to the thread's context until now.
void HttpStream::attach(QAbstractSocket *socket)
{
    socket->setParent(this);
    m_socket = socket;
    connect(socket, &QAbstractSocket::readyRead, this, &HttpStream::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpStream::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpStream::onClosed);
}

void HttpStream::connectFresh()
{
    QAbstractSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    attach(socket);
    const quint16 port = quint16(m_url.port(m_tls ? 443 : 80));
    if (m_tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        // Waits for encrypted rather than connected, so that the request is written only after the
        // TLS handshake.
        connect(ssl, &QSslSocket::encrypted, this, &HttpStream::sendRequest);
        ssl->connectToHostEncrypted(m_url.host(), port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &HttpStream::sendRequest);
        socket->connectToHost(m_url.host(), port);
    }
}

// Covers a warm connection that the peer had already closed. Retries only if no byte of a reply
// has arrived, and only once, since the flag is cleared. True means a new attempt is under way and
// the caller must not report a failure.
bool HttpStream::retryOnFreshConnection()
{
    if (!m_onWarmConnection || m_received || m_socket->bytesAvailable() > 0)
        return false;
    m_onWarmConnection = false;
    QAbstractSocket *old = std::exchange(m_socket, nullptr);
    // Disconnected before abort(), whose signals would otherwise reach onClosed() for a socket no
    // longer in use.
    old->disconnect(this);
    old->abort();
    old->deleteLater();
    m_head = m_request;
    connectFresh();
    return true;
}

// Runs when a connection is ready, and so a second time after a retry. The gate is asked once per
// stream: if the request was already let through, the retry writes at once. If the answer is still
// due, the new connection waits for it.
void HttpStream::sendRequest()
{
    if (m_done || !m_socket)
        return;
    if (m_handlers.beforeSending && !m_gateAsked) {
        m_gateAsked = true;
        // The caller writes down that the request leaves before it does.
        QPointer<HttpStream> self(this);
        // The answer may come late and from another thread: it is posted to the network thread,
        // and does nothing if the stream is gone by then.
        m_handlers.beforeSending([self] {
            NetworkThread::shared().post([self] {
                if (self)
                    self->writeRequest();
            });
        });
        return;
    }
    if (m_gateAsked && !m_sent)
        return; // still waiting at the gate
    writeRequest();
}

void HttpStream::writeRequest()
{
    if (m_done || !m_socket)
        return;
    // Set before the write, so every failure from here on reports that the request may have
    // reached the peer.
    m_sent = true;
    // Emptying m_head means a second call writes nothing more.
    m_socket->write(std::exchange(m_head, {}));
}

void HttpStream::onReadyRead()
{
    if (m_done || !m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_received = true;
    m_in += bytes;
    // parse() also returns true when it merely needs more bytes, so the stage has to be checked
    // too.
    if (parse() && m_stage == Stage::done)
        complete();
}

void HttpStream::onSocketError()
{
    if (m_done || !m_socket)
        return;
    // A close by the peer is not a failure in itself: it may be what ends the body, which
    // onClosed() decides.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    if (retryOnFreshConnection())
        return;
    fail(transportCode(m_socket->error()), m_socket->errorString());
}

// The peer closed: what is still buffered counts, then the reply must be whole.
void HttpStream::onClosed()
{
    if (m_done || !m_socket)
        return;
    if (retryOnFreshConnection())
        return;
    m_in += m_socket->readAll();
    if (!parse())
        return;
    // Only a body without a stated length may end by the close. With a Content-Length of 100 and
    // 60 bytes received, the stage is still body and the exchange fails as connectionLost.
    if (m_stage == Stage::done || (m_stage == Stage::body && m_framing == Framing::untilClose)) {
        complete();
        return;
    }
    fail(NetworkError::connectionLost, cutShortDescription());
}

QString HttpStream::cutShortDescription() const
{
    switch (m_stage) {
    case Stage::status:
        return m_response.statusCode == 0 && m_in.isEmpty() && m_headerBytes == 0
            ? QStringLiteral("The connection closed before any reply")
            : QStringLiteral("The connection closed in the reply's status line");
    case Stage::headers:
        return QStringLiteral("The connection closed in the reply's headers");
    // Only a body with a Content-Length gets here, as one that runs until the close has completed;
    // m_expectedLength is therefore set.
    case Stage::body:
        return QStringLiteral("The connection closed after %1 of the reply's %2 bytes")
            .arg(m_bodyBytes)
            .arg(m_expectedLength);
    case Stage::chunkSize:
    case Stage::chunkData:
    case Stage::chunkEnd:
    case Stage::trailers:
        return QStringLiteral("The connection closed before the reply's last chunk (after %1 bytes)").arg(m_bodyBytes);
    case Stage::done:
        break;
    }
    return QStringLiteral("The connection closed");
}

// Takes one line out of m_in without its ending, CRLF or a bare LF: "ab\r\ncd" gives "ab" and
// leaves "cd". Without a line feed it returns false and leaves m_in alone, so later bytes can
// complete the line.
bool HttpStream::takeLine(QByteArray &line)
{
    const qsizetype nl = m_in.indexOf('\n');
    if (nl < 0)
        return false;
    line = m_in.left(nl);
    if (line.endsWith('\r'))
        line.chop(1);
    m_in.remove(0, nl + 1);
    return true;
}

// Works through m_in as far as it goes. All progress is held in members, so the reply may be split
// between reads at any byte. True means the reply is whole or more bytes are needed; false means
// the exchange has ended and the caller must stop.
bool HttpStream::parse()
{
    for (;;) {
        QByteArray line;
        switch (m_stage) {
        case Stage::status:
        case Stage::headers:
        case Stage::trailers:
            if (!takeLine(line)) {
                // The unfinished line counts as well, so a line that never ends cannot grow the
                // buffer without limit.
                if (m_headerBytes + m_in.size() > maxHeaderBytes) {
                    fail(NetworkError::unknown, QStringLiteral("The reply's headers are too long"));
                    return false;
                }
                return true;
            }
            // One is added for the line feed. The sum is not reset between interim replies,
            // headers and trailers, so they share one limit.
            m_headerBytes += line.size() + 1;
            if (m_headerBytes > maxHeaderBytes) {
                fail(NetworkError::unknown, QStringLiteral("The reply's headers are too long"));
                return false;
            }
            if (m_stage == Stage::status) {
                // "HTTP/1.1 200 OK"
                const QList<QByteArray> parts = line.split(' ');
                bool ok = false;
                // The reason phrase is optional: "HTTP/1.1 200" passes too. A code must have three
                // characters and be at least 100, so "099" is refused.
                const int status = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") && parts[1].size() == 3
                    ? parts[1].toInt(&ok)
                    : 0;
                if (!ok || status < 100) {
                    fail(NetworkError::unknown, QStringLiteral("The reply has no valid status line"));
                    return false;
                }
                m_response.statusCode = status;
                // Drops the headers of an interim reply that came before this one.
                m_response.headers.clear();
                m_stage = Stage::headers;
            } else if (line.isEmpty()) {
                // The empty line after the trailers ends a chunked reply. Trailer lines themselves
                // count towards the limit but are not kept.
                if (m_stage == Stage::trailers) {
                    m_stage = Stage::done;
                    return true;
                }
                if (!endOfHeaders())
                    return false;
            } else if (m_stage == Stage::headers) {
                const qsizetype colon = line.indexOf(':');
                // Refuses a line without a colon and one with an empty name.
                if (colon <= 0) {
                    fail(NetworkError::unknown, QStringLiteral("The reply has a malformed header"));
                    return false;
                }
                m_response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            break;
        case Stage::body:
            if (m_in.isEmpty())
                return true;
            if (m_framing == Framing::length) {
                // Takes no more than is due: with 5 bytes remaining and 8 buffered, 5 are
                // delivered and 3 stay behind unused.
                const QByteArray part = m_in.left(qsizetype(std::min<qint64>(m_remaining, m_in.size())));
                m_in.remove(0, part.size());
                m_remaining -= part.size();
                deliver(part);
                if (m_remaining == 0) {
                    m_stage = Stage::done;
                    return true;
                }
            } else {
                // The stage stays at body: the next pass finds m_in empty and returns, and only
                // the close completes the reply.
                deliver(std::exchange(m_in, {}));
            }
            break;
        case Stage::chunkSize: {
            if (!takeLine(line)) {
                if (m_in.size() > 1024) {
                    fail(NetworkError::unknown, QStringLiteral("The reply has a malformed chunk"));
                    return false;
                }
                return true;
            }
            // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" announces
            // 26 bytes.
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            // Fifteen hex digits always fit a qint64; longer sizes are refused rather than left to
            // overflow.
            const qint64 size = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(NetworkError::unknown, QStringLiteral("The reply has a malformed chunk"));
                return false;
            }
            m_remaining = size;
            // A chunk of size zero is the last one; only trailers and an empty line follow it.
            m_stage = size == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkData: {
            if (m_in.isEmpty())
                return true;
            const QByteArray part = m_in.left(qsizetype(std::min<qint64>(m_remaining, m_in.size())));
            m_in.remove(0, part.size());
            m_remaining -= part.size();
            deliver(part);
            if (m_remaining == 0)
                m_stage = Stage::chunkEnd;
            break;
        }
        case Stage::chunkEnd:
            // The line break after a chunk's data must come directly. While it is incomplete at
            // most a carriage return can be waiting, so more than two bytes without a line feed is
            // already an error.
            if (!takeLine(line)) {
                if (m_in.size() > 2) {
                    fail(NetworkError::unknown, QStringLiteral("The reply has a malformed chunk"));
                    return false;
                }
                return true;
            }
            if (!line.isEmpty()) {
                fail(NetworkError::unknown, QStringLiteral("The reply has a malformed chunk"));
                return false;
            }
            m_stage = Stage::chunkSize;
            break;
        case Stage::done:
            return true;
        }
        // deliver() may have failed on the size limit, or a data handler may have cancelled the
        // stream.
        if (m_done)
            return false;
    }
}

// Decides how the body is framed once the headers are complete.
bool HttpStream::endOfHeaders()
{
    const int status = m_response.statusCode;
    // 101 is excluded because no further HTTP reply follows it; complete() reports it as a status
    // error.
    if (status < 200 && status != 101) {
        // An interim reply ("100 Continue"): the real one follows.
        m_stage = Stage::status;
        return true;
    }
    // Only a successful body is streamed. An error body is collected, so that complete() can put
    // it into the error.
    m_streaming = m_handlers.onData && status >= 200 && status < 300;
    if (m_isHead || status == 204 || status == 304) {
        m_framing = Framing::none;
        m_stage = Stage::done;
        return true;
    }
    // Checked before Content-Length, so chunked framing wins when a reply has both.
    if (m_response.header("Transfer-Encoding").toLower().contains("chunked")) {
        m_framing = Framing::chunked;
        m_stage = Stage::chunkSize;
        return true;
    }
    const QByteArray length = m_response.header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        m_expectedLength = length.trimmed().toLongLong(&ok);
        if (!ok || m_expectedLength < 0) {
            fail(NetworkError::unknown, QStringLiteral("The reply has an invalid Content-Length"));
            return false;
        }
        // Refused on the announced length, before any of the body is taken in. A streamed body is
        // not held in memory and has no such limit.
        if (!m_streaming && m_expectedLength > m_maxReplyBytes) {
            fail(NetworkError::dataLengthExceedsMaximum, QStringLiteral("reply too large"));
            return false;
        }
        m_framing = Framing::length;
        m_remaining = m_expectedLength;
        // An empty body is done at once; the body stage would wait for bytes that never come.
        m_stage = m_expectedLength == 0 ? Stage::done : Stage::body;
        return true;
    }
    m_framing = Framing::untilClose;
    m_stage = Stage::body;
    return true;
}

void HttpStream::deliver(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_done)
        return;
    // Only the body's bytes move the idle mark, as for the access manager's transfers: a reply
    // whose headers came and then nothing is as silent as one that never began.
    m_deadlines.touch();
    // Counted for streamed bodies too, which leave nothing in m_response; cutShortDescription()
    // reports this number.
    m_bodyBytes += bytes.size();
    if (m_streaming) {
        m_handlers.onData(bytes);
    } else if (m_response.body.size() + bytes.size() > m_maxReplyBytes) {
        // A partial body is not handed out with the error. With a limit of 10 and 8 bytes held, 2
        // more fit, while 3 more end the exchange.
        m_response.body.clear();
        fail(NetworkError::dataLengthExceedsMaximum, QStringLiteral("reply too large"));
    } else {
        m_response.body += bytes;
    }
}

// A status outside 200 to 299 becomes an error, but the response is passed on with it.
void HttpStream::complete()
{
    const int status = m_response.statusCode;
    NetworkResult result{m_response, std::nullopt};
    if (status < 200 || status >= 300)
        result.error = NetworkError::httpStatus(status, m_response.body);
    finish(std::move(result));
}

void HttpStream::fail(int code, const QString &description)
{
    NetworkError error = NetworkError::transport(code, description);
    error.requestSent = m_sent;
    // Carries what has arrived of the response, such as its status and headers, along with the
    // error.
    finish({m_response, error});
}

// The first call decides the result and later ones do nothing, so a timeout, a close and a cancel
// may overlap. The deadlines and the socket are silenced before the handler runs, so neither can
// call back into a finished stream.
void HttpStream::finish(NetworkResult result)
{
    if (m_done)
        return;
    m_done = true;
    m_deadlines.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Taken out first, so that the other handlers and what they hold are released before the
    // caller hears of the end.
    auto onFinished = std::move(m_handlers.onFinished);
    m_handlers = {};
    ExchangeObserver::notifyEnded(m_url);
    if (onFinished)
        onFinished(result);
    // Deferred, because parse() or a socket signal may still be running on this object further up
    // the call stack.
    deleteLater();
}

void HttpStream::timeOut()
{
    fail(NetworkError::timedOut, QStringLiteral("The request timed out."));
}
