#pragma once

#include "core/NetworkRequest.h"

#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// Reads one server-sent-event reply. Payloads and the end arrive on this client's own serial queue
// (never the main queue), in byte order, the end exactly once and after the last payload. The
// stream runs to its end even when the client object is released earlier.
//
// A reply outside 2xx yields no payloads and ends with an "HTTP" error naming the status. A reply
// cut short (the connection closed before the terminating chunk or the Content-Length bytes) ends,
// after the payloads that did arrive, with a "Network" connection-lost error saying so.
class SSEClient {
public:
    using EventHandler = std::function<void(const QByteArray &payload)>; // UTF-8, as sent
    using CompletionHandler = std::function<void(const std::optional<NetworkError> &error)>;

    static constexpr double resourceTimeout = 300.0; // whole stream
    static constexpr double prewarmTimeout = 5.0;

    SSEClient();
    ~SSEClient();
    SSEClient(const SSEClient &) = delete;
    SSEClient &operator=(const SSEClient &) = delete;

    // The request is sent as given; request.timeout is the longest wait for the next bytes.
    void stream(const NetworkRequest &request, EventHandler onEvent, CompletionHandler onComplete);

    // Opens a connection to the address's origin early; the next stream there uses it when it is
    // ready (see HttpStream::preconnect). Nothing is sent on it.
    static void prewarm(const QUrl &url);

    // Streams started by all clients and not yet ended (diagnostics and tests).
    static int activeStreams();

private:
    std::shared_ptr<SerialQueue> m_queue;
};
