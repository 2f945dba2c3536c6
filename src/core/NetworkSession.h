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

    // The longest wait for the next bytes of a reply (besides request.timeout for the whole).
    static constexpr double idleTimeout = 15.0;

    // request.timeout (default 60 s) bounds the whole exchange; request.idleTimeout the wait for the
    // next bytes (unset: idleTimeout). A POST not safe to repeat is sent once (HttpExchange).
    NetworkTask send(const NetworkRequest &request, Completion completion);
    NetworkTask get(const QUrl &url, Completion completion);
    NetworkTask get(const QUrl &url, Completion completion, double timeout);
    NetworkTask postJSON(const QUrl &url, const QJsonObject &body, Completion completion);
    NetworkTask postJSON(const QUrl &url, const QJsonObject &body, Completion completion, double timeout);

    // Opens a connection to url early with a HEAD request whose outcome is ignored; requests of
    // this session to the same origin use it while it stays open.
    void prewarm(const QUrl &url);

    // Runs fn on the completion queue once every completion queued before it has run.
    void afterCompletions(std::function<void()> fn);

private:
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<QPointer<QNetworkAccessManager>> m_manager; // network thread only
};
