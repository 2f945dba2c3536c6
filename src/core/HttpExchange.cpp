/*
 * Chooses the road for an HTTP request and starts it on the network thread. A request that must
 * not be repeated becomes an HttpStream; the others go to HttpTransfer with the access manager,
 * after their beforeSending gate, if set, has let them through. The task ties the caller's cancel
 * to the exchange.
 */
#include "core/HttpExchange.h"

#include "core/ExchangeObserver.h"
#include "core/HttpStream.h"
#include "core/NetworkThread.h"

#include <QNetworkAccessManager>
#include <QPointer>

namespace HttpExchange {

bool sendsOnce(const NetworkRequest &request)
{
    // Upper case first, so "post" counts as POST.
    const QByteArray method = request.method.toUpper();
    return !request.safeToRepeat && (method == "POST" || method == "PATCH");
}

void start(QNetworkAccessManager *manager, const NetworkRequest &request, HttpTransfer::Limits limits,
    HttpTransfer::Handlers handlers, std::shared_ptr<NetworkTaskState> task)
{
    Q_ASSERT(NetworkThread::shared().isCurrent());
    if (!sendsOnce(request)) {
        if (auto gate = std::exchange(handlers.beforeSending, {})) {
            // The manager may be deleted while the gate waits; the exchange then ends as
            // cancelled.
            QPointer<QNetworkAccessManager> weakManager(manager);
            auto proceed = [weakManager, request, limits, handlers, task]() mutable {
                // The gate may answer on another thread, so the start is posted back to the
                // network thread.
                NetworkThread::shared().post([weakManager, request, limits, handlers, task]() mutable {
                    if (!weakManager) {
                        if (handlers.onFinished)
                            handlers.onFinished({{}, NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"))});
                        return;
                    }
                    HttpTransfer::start(weakManager, request, limits, std::move(handlers), std::move(task));
                });
            };
            gate(std::move(proceed));
            return;
        }
        HttpTransfer::start(manager, request, limits, std::move(handlers), std::move(task));
        return;
    }
    // Cancelled before it began: no connection is opened, and requestSent is false.
    if (task && task->cancelRequested) {
        ExchangeObserver::notifyEnded(request.url);
        NetworkError error = NetworkError::transport(NetworkError::cancelled, QStringLiteral("cancelled"));
        error.requestSent = false;
        if (handlers.onFinished)
            handlers.onFinished({{}, error});
        return;
    }
    // The gate stays in the handlers here, because HttpStream asks it itself once connected.
    HttpStream *stream = HttpStream::start(request, limits, std::move(handlers), true);
    if (task)
        task->stream = stream;
}

NetworkTask sendOnce(const NetworkRequest &request, HttpTransfer::Limits limits, HttpTransfer::Handlers handlers)
{
    Q_ASSERT(sendsOnce(request));
    auto task = std::make_shared<NetworkTaskState>();
    NetworkThread::shared().post([request, limits, handlers = std::move(handlers), task]() mutable {
        // No manager is needed: a request that passes sendsOnce() never reaches the code that uses
        // it.
        start(nullptr, request, limits, std::move(handlers), task);
    });
    return NetworkTask(task);
}

} // namespace HttpExchange
