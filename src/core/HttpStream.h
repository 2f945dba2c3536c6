#pragma once

#include "core/HttpTransfer.h"
#include "core/NetworkRequest.h"
#include "core/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractSocket;

// One HTTP/1.1 exchange on a connection of its own, for replies read as a stream. The reply's
// framing is read here and not by QNetworkAccessManager, which reports a chunked reply whose
// connection dropped before the terminating chunk as finished when the drop and the last bytes
// arrive close together. A reply ends well only at its terminating chunk, after its Content-Length
// bytes, or, having neither, when the peer closes; anything cut short ends with a "Network"
// connection-lost error saying what was missing.
//
// Lives on the network thread: time-outs go through the Scheduler, the end is reported exactly once.
// A body collected in memory (not streamed) longer than the request's cap ends the exchange with
// "reply too large".
class HttpStream : public QObject {
    Q_OBJECT
public:
    // The same shapes as for transfers through the access manager.
    using Handlers = HttpTransfer::Handlers;
    using Limits = HttpTransfer::Limits;

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;

    // A connection opened ahead is used only this long; servers drop idle connections soon after.
    static constexpr double warmConnectionLifetime = 4.0;

    // Call on the network thread. With `once` the request goes out on a fresh connection and is
    // never sent a second time, whatever becomes of the connection: a request that creates or
    // changes something is not repeated behind the caller's back. The stream is returned for
    // cancel(); it deletes itself after its end.
    static HttpStream *start(const NetworkRequest &request, Limits limits, Handlers handlers, bool once = false);
    // Opens a connection to the address's origin ahead of a stream. The next stream to that origin
    // goes out on it when it is connected by then, still open and unused; a stream whose request the
    // peer closed before any reply byte is sent again once on a fresh connection. Network thread.
    static void preconnect(const QUrl &url);
    // Streams sent on a connection opened ahead, since the start (diagnostics and tests).
    static int warmConnectionsUsed();

    ~HttpStream() override;

    // Ends the exchange with a "cancelled" error (reported once, as any end).
    void cancel();

private:
    enum class Stage { status, headers, body, chunkSize, chunkData, chunkEnd, trailers, done };
    enum class Framing { none, chunked, length, untilClose };

    HttpStream(Limits limits, Handlers handlers, QObject *parent);
    void begin(const NetworkRequest &request, bool once);
    void connectFresh();
    void attach(QAbstractSocket *socket);
    // After the peer closed a connection opened ahead without a reply byte: true when sent again.
    bool retryOnFreshConnection();
    void sendRequest();
    // Hands the request's bytes to the connection (after the sending gate, when there is one).
    void writeRequest();
    void onReadyRead();
    void onSocketError();
    void onClosed();
    // Reads what the buffer holds; false when the reply is malformed (already reported).
    bool parse();
    bool takeLine(QByteArray &line);
    bool endOfHeaders();
    void deliver(const QByteArray &bytes);
    QString cutShortDescription() const;
    void fail(int code, const QString &description);
    void complete();
    void finish(NetworkResult result);
    void timeOut();

    Limits m_limits;
    Handlers m_handlers;
    QAbstractSocket *m_socket = nullptr;
    QByteArray m_head; // request bytes, sent once connected
    QByteArray m_request; // all of them, for a second try
    QUrl m_url;
    bool m_tls = false;
    bool m_onWarmConnection = false;
    bool m_received = false;
    bool m_sent = false; // request bytes were handed to a connection
    bool m_gateAsked = false; // the caller's gate was asked (once)
    bool m_isHead = false;
    QByteArray m_in;
    qsizetype m_headerBytes = 0;
    Stage m_stage = Stage::status;
    Framing m_framing = Framing::none;
    qint64 m_remaining = 0; // of the Content-Length body or of the current chunk
    qint64 m_expectedLength = 0;
    qint64 m_bodyBytes = 0;
    qint64 m_maxReplyBytes = NetworkRequest::defaultMaxReplyBytes; // of a body collected in memory
    NetworkResponse m_response;
    bool m_streaming = false;
    bool m_done = false;
    TransferDeadlines m_deadlines;
};
