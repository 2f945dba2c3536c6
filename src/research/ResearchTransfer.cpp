/*
 * Runs one HTTP exchange on the network thread and reports its end on the main thread. start()
 * hands back the task handle without waiting, while the posted closure builds the transfer's
 * handlers. With a caller's onData the bytes pass straight through; without it they gather in a
 * shared Collected, which the data and finish handlers both hold, until the end handler moves them
 * into the result.
 */
#include "research/ResearchTransfer.h"

#include "core/Dispatch.h"
#include "core/HttpExchange.h"
#include "core/NetworkThread.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace {
// Network thread only.
QNetworkAccessManager *researchManager()
{
    // QPointer turns null once the manager is destroyed, so the next call makes a new one instead
    // of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = NetworkThread::shared().createManager();
    return manager;
}

// Touched on the network thread only.
struct Collected {
    QByteArray body;
    bool tooLarge = false;
};
} // namespace

NetworkTask ResearchTransfer::start(const NetworkRequest &request, TransferDeadlines::Limits limits,
                                    Handlers handlers, qsizetype maxBodyBytes)
{
    auto task = std::make_shared<NetworkTaskState>();
    NetworkTask handle(task);
    auto collected = std::make_shared<Collected>();
    NetworkThread::shared().post([request, limits, handlers = std::move(handlers), maxBodyBytes, task, handle,
                                  collected] {
        HttpTransfer::Handlers h;
        const bool streaming = bool(handlers.onData);
        if (streaming) {
            h.onData = handlers.onData;
        } else {
            h.onData = [collected, maxBodyBytes, handle](const QByteArray &bytes) {
                if (collected->tooLarge)
                    return;
                // A body of exactly maxBodyBytes still passes. The flag is set before cancel(), so
                // the finish handler reports replyTooLarge and not the cancellation.
                if (collected->body.size() + bytes.size() > maxBodyBytes) {
                    collected->tooLarge = true;
                    collected->body.clear();
                    handle.cancel();
                    return;
                }
                collected->body += bytes;
            };
        }
        h.onFinished = [collected, streaming, onFinished = handlers.onFinished](const NetworkResult &r) {
            NetworkResult result = r;
            if (collected->tooLarge) {
                result.error = NetworkError::transport(replyTooLarge, QStringLiteral("The reply was too large."));
            } else if (!streaming && (!result.error || !result.error->isHttpStatus())) {
                // A transport error also carries the bytes gathered so far; an HTTP status error
                // keeps the response it came with.
                result.response.body = std::move(collected->body);
            }
            Dispatch::main([onFinished, result] {
                if (onFinished)
                    onFinished(result);
            });
        };
        HttpExchange::start(researchManager(), request, limits, std::move(h), task);
    });
    return handle;
}
