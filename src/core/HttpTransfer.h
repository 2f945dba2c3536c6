#pragma once

#include "core/NetworkRequest.h"
#include "core/NetworkTask.h"
#include "core/Scheduler.h"
#include "core/TransferDeadlines.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class HttpStream;

struct NetworkTaskState {
    std::atomic<bool> cancelRequested{false};
    // The exchange under way, one of the two (network thread only).
    QPointer<HttpTransfer> transfer;
    QPointer<HttpStream> stream;
};

// One HTTP exchange on the network thread: sends the request, enforces the idle and total time-outs
// through the Scheduler (so tests can run them in virtual time), turns a status outside 2xx into an
// error carrying status and body, and reports the end exactly once. A body collected in memory
// longer than the request's cap ends the exchange with "reply too large".
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // 2xx body bytes as they arrive; when set, the body is not collected for onFinished.
        std::function<void(const QByteArray &)> onData;
        std::function<void(const NetworkResult &)> onFinished;
        // Runs on the network thread once the request is about to leave this machine: for a
        // request sent once (HttpExchange), when its connection is ready and before any of its
        // bytes is handed to it; for any other, before its exchange starts. The request goes when
        // `proceed` is called, from any thread; until then it waits within its time-outs, and it
        // ends as never sent (requestSent false) when it ends before. Unset: it goes at once.
        std::function<void(std::function<void()> proceed)> beforeSending;
    };
    using Limits = TransferDeadlines::Limits;

    // Call on the network thread.
    static void start(QNetworkAccessManager *manager, const NetworkRequest &request, Limits limits,
        Handlers handlers, std::shared_ptr<NetworkTaskState> task = {});

    void cancel();

private:
    HttpTransfer(Limits limits, Handlers handlers);
    void begin(QNetworkAccessManager *manager, const NetworkRequest &request);
    void readStatus();
    void onReadyRead();
    void onFinished();
    void finish(NetworkResult result);
    void timeOut();
    // Adds to the collected body; false (and the exchange ended) past the cap.
    bool collect(const QByteArray &bytes);

    Limits m_limits;
    Handlers m_handlers;
    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    NetworkResponse m_response;
    bool m_statusKnown = false;
    bool m_streaming = false;
    qint64 m_maxReplyBytes = NetworkRequest::defaultMaxReplyBytes;
    bool m_tooLarge = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_done = false;
    TransferDeadlines m_deadlines;
};
