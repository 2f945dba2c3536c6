/*
 * Runs one request through QNetworkAccessManager and turns whatever becomes of the reply into a
 * single NetworkResult. start() creates the object and begin() sends; from then on the reply's
 * signals drive it, recording the status once and passing bytes either to onData or into the
 * collected body. A time-out, a cancel and a body over the cap set a flag and abort the reply, and
 * onFinished() later reads the flag to choose the error. Every ending goes through finish(), which
 * stops the deadlines, lets go of the reply, tells the caller and schedules the object's deletion.
 */
#include "core/HttpTransfer.h"

#include "core/ExchangeObserver.h"
#include "core/NetworkThread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Reached only when no flag of ours and no status outside 2xx explains the end. Errors without a
// case of their own become `unknown`; the reply's own error text still goes with them.
int transportCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return NetworkError::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return NetworkError::cannotFindHost;
    case QNetworkReply::RemoteHostClosedError:
        return NetworkError::connectionLost;
    case QNetworkReply::TimeoutError:
        return NetworkError::timedOut;
    case QNetworkReply::OperationCanceledError:
        return NetworkError::cancelled;
    case QNetworkReply::ProtocolUnknownError:
        return NetworkError::badURL;
    default:
        return NetworkError::unknown;
    }
}
} // namespace

void HttpTransfer::start(QNetworkAccessManager *manager, const NetworkRequest &request, Limits limits,
    Handlers handlers, std::shared_ptr<NetworkTaskState> task)
{
    Q_ASSERT(NetworkThread::shared().isCurrent());
    auto *transfer = new HttpTransfer(limits, std::move(handlers));
    transfer->m_url = request.url;
    if (task) {
        task->transfer = transfer;
        // A cancel requested before the exchange got this far ends it here, with the same error as
        // a later cancel() and without handing the manager a request.
        if (task->cancelRequested) {
            transfer->m_cancelled = true;
            transfer->finish({{}, NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"))});
            return;
        }
    }
    transfer->begin(manager, request);
}

HttpTransfer::HttpTransfer(Limits limits, Handlers handlers)
    : m_limits(limits)
    , m_handlers(std::move(handlers))
{
}

void HttpTransfer::begin(QNetworkAccessManager *manager, const NetworkRequest &request)
{
    // A URL such as "example.com/path" is valid to QUrl but relative, so the scheme is checked as
    // well.
    if (!request.url.isValid() || request.url.scheme().isEmpty()) {
        finish({{}, NetworkError::transport(NetworkError::badURL, QStringLiteral("unsupported URL"))});
        return;
    }
    m_maxReplyBytes = request.maxReplyBytes;
    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, !m_handlers.onData);
    // Time-outs are ours (Scheduler), not Qt's.
    req.setTransferTimeout(0);

    QNetworkReply *reply;
    // get() takes no body, so a GET that carries one goes out through sendCustomRequest(), as do
    // all other methods except HEAD.
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager->get(req);
    else if (request.method == "HEAD")
        reply = manager->head(req);
    else
        reply = manager->sendCustomRequest(req, request.method, request.body);
    reply->setReadBufferSize(0);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::readStatus);
    connect(reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    // Replies die with their manager; the caller still hears of the end.
    connect(reply, &QObject::destroyed, this, [this] {
        if (!m_done)
            finish({m_response, NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"))});
    });

    // Started after m_reply is set, because timeOut() does nothing without a reply.
    m_deadlines.start(m_limits, this, [this] { timeOut(); });
}

void HttpTransfer::timeOut()
{
    if (m_done || !m_reply)
        return;
    // The flag is set before abort(), which can emit finished() before it returns; onFinished()
    // must already find it. cancel() keeps the same order.
    m_timedOut = true;
    m_reply->abort();
}

void HttpTransfer::cancel()
{
    if (m_done || !m_reply)
        return;
    m_cancelled = true;
    m_reply->abort();
}

void HttpTransfer::readStatus()
{
    // Called from three places, since any of the signals may be the first to find a status; the
    // first valid one is kept.
    if (m_statusKnown || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_statusKnown = true;
    m_response.statusCode = status.toInt();
    m_response.headers = m_reply->rawHeaderPairs();
    // Only a 2xx body is streamed. The body of any other status is collected even when onData is
    // set, because the error carries it.
    m_streaming = m_handlers.onData && m_response.statusCode >= 200 && m_response.statusCode < 300;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!m_streaming && length.isValid() && length.toLongLong() > m_maxReplyBytes)
        collect(QByteArray()); // announced too long: end before reading it
}

bool HttpTransfer::collect(const QByteArray &bytes)
{
    const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    const bool announcedTooLong = length.isValid() && length.toLongLong() > m_maxReplyBytes;
    // The announced length is tested here too, as readStatus() passes no bytes: with a cap of 1000
    // and a Content-Length of 5000, the sum 0 + 0 alone would pass. A body of exactly 1000 bytes
    // still fits; one byte more drops all that was collected.
    if (!m_tooLarge && !announcedTooLong && m_response.body.size() + bytes.size() <= m_maxReplyBytes) {
        m_response.body += bytes;
        return true;
    }
    if (!m_tooLarge) {
        m_tooLarge = true;
        m_response.body.clear();
        if (m_reply)
            m_reply->abort();
    }
    return false;
}

void HttpTransfer::onReadyRead()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    readStatus();
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    m_deadlines.touch();
    if (m_streaming)
        m_handlers.onData(bytes);
    else
        collect(bytes);
}

void HttpTransfer::onFinished()
{
    if (m_done || !m_reply)
        return;
    readStatus();
    // An aborted reply is closed: nothing is left to read.
    const QByteArray rest = m_tooLarge || !m_reply->isOpen() ? QByteArray() : m_reply->readAll();
    if (!rest.isEmpty()) {
        if (m_streaming)
            m_handlers.onData(rest);
        else
            collect(rest);
    }
    NetworkResult result{m_response, std::nullopt};
    const int status = m_response.statusCode;
    // The order matters. Our own aborts leave OperationCanceledError on the reply, so the flags
    // are read first, or a time-out would be reported as cancelled. The status comes before the
    // reply's error because Qt also sets an error for a 404, and the caller should get the status
    // and body instead.
    if (m_tooLarge)
        result.error = NetworkError::transport(NetworkError::dataLengthExceedsMaximum, QStringLiteral("reply too large"));
    else if (m_timedOut)
        result.error = NetworkError::transport(NetworkError::timedOut, QStringLiteral("The request timed out."));
    else if (m_cancelled)
        result.error = NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"));
    else if (m_statusKnown && (status < 200 || status >= 300))
        result.error = NetworkError::httpStatus(status, m_response.body);
    else if (m_reply->error() != QNetworkReply::NoError)
        result.error = NetworkError::transport(transportCode(m_reply->error()), m_reply->errorString());
    else if (!m_statusKnown)
        result.error = NetworkError::transport(NetworkError::unknown, QStringLiteral("no HTTP reply"));
    finish(std::move(result));
}

void HttpTransfer::finish(NetworkResult result)
{
    if (m_done)
        return;
    m_done = true;
    m_deadlines.stop();
    if (m_reply) {
        // Disconnected first, so that the reply's later destruction does not call back into this
        // object.
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    // The handler is moved out and the others are released before the caller is told of the end.
    auto onFinished = std::move(m_handlers.onFinished);
    m_handlers = {};
    ExchangeObserver::notifyEnded(m_url);
    if (onFinished)
        onFinished(result);
    // Deferred, because finish() can run inside a signal of the reply or beneath collect(), whose
    // frames still use this object.
    deleteLater();
}
