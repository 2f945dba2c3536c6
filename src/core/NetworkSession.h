#pragma once

#include "core/NetworkRequest.h"
#include "core/NetworkTask.h"

#include <QJsonObject>
#include <QPointer>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class SerialQueue;

// The process-wide HTTP session for short requests (JSON, multipart uploads as bytes, health
// probes). Callable from any thread; the exchange runs on the network thread and the completion
// on the session's own serial queue "com.quovell.networksession", never on the main queue.
// Every request ends in exactly one completion; a reply outside 2xx is an error that carries its
// status and body (also in result.response).
class NetworkSession {
public:
    using Completion = std::function<void(const NetworkResult &)>;

    NetworkSession();
    ~NetworkSession();
    NetworkSession(const NetworkSession &) = delete;
    NetworkSession &operator=(const NetworkSession &) = delete;

    static NetworkSession &shared();

    // request.timeout (default 60 s) bounds the whole exchange.
    NetworkTask send(const NetworkRequest &request, Completion completion);
    NetworkTask get(const QUrl &url, Completion completion, double timeout = NetworkRequest::defaultTimeout);
    NetworkTask postJSON(const QUrl &url, const QJsonObject &body, Completion completion,
        double timeout = NetworkRequest::defaultTimeout);

private:
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<QPointer<QNetworkAccessManager>> m_manager; // network thread only
};
