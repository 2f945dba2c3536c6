#include "core/NetworkSession.h"

#include "core/Dispatch.h"
#include "core/HttpExchange.h"
#include "core/NetworkThread.h"

#include <QNetworkAccessManager>

NetworkSession::NetworkSession()
    : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.networksession")))
    , m_manager(std::make_shared<QPointer<QNetworkAccessManager>>())
{
}

NetworkSession::~NetworkSession()
{
    // The manager lives on the network thread; requests still under way end as cancelled.
    NetworkThread::shared().post([manager = m_manager] {
        if (*manager)
            (*manager)->deleteLater();
    });
}

NetworkSession &NetworkSession::shared()
{
    static NetworkSession session;
    return session;
}

NetworkTask NetworkSession::send(const NetworkRequest &request, Completion completion)
{
    auto task = std::make_shared<NetworkTaskState>();
    auto queue = m_queue;
    auto managerSlot = m_manager;
    NetworkThread::shared().post([request, completion = std::move(completion), queue, task, managerSlot] {
        HttpTransfer::Handlers handlers;
        handlers.onFinished = [queue, completion](const NetworkResult &result) {
            queue->async([completion, result] {
                if (completion)
                    completion(result);
            });
        };
        if (!*managerSlot)
            *managerSlot = NetworkThread::shared().createManager();
        // A request made with its own time-out waits that long for its reply (a speech service or
        // agent may compute for a while before the first byte); the others stop after the idle limit.
        const double idle = request.idleTimeout.value_or(idleTimeout);
        HttpExchange::start(managerSlot->data(), request, {idle, request.timeout}, std::move(handlers), task);
    });
    return NetworkTask(task);
}

void NetworkSession::afterCompletions(std::function<void()> fn)
{
    m_queue->async(std::move(fn));
}

void NetworkSession::prewarm(const QUrl &url)
{
    send(NetworkRequest(url, "HEAD", idleTimeout), nullptr);
}

NetworkTask NetworkSession::get(const QUrl &url, Completion completion)
{
    return send(NetworkRequest::get(url), std::move(completion));
}

NetworkTask NetworkSession::get(const QUrl &url, Completion completion, double timeout)
{
    return send(NetworkRequest::get(url, timeout), std::move(completion));
}

NetworkTask NetworkSession::postJSON(const QUrl &url, const QJsonObject &body, Completion completion)
{
    return send(NetworkRequest::postJSON(url, body), std::move(completion));
}

NetworkTask NetworkSession::postJSON(const QUrl &url, const QJsonObject &body, Completion completion, double timeout)
{
    return send(NetworkRequest::postJSON(url, body, timeout), std::move(completion));
}
