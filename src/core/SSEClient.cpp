#include "core/SSEClient.h"

#include "core/Dispatch.h"
#include "core/HttpStream.h"
#include "core/NetworkThread.h"
#include "core/SSEParser.h"

namespace {
std::atomic<int> g_active{0};
std::atomic<int> g_clientNumber{0};

// Lives as long as the stream: owned by the transfer's handlers and by the blocks on the queue.
struct StreamState {
    std::shared_ptr<SerialQueue> queue;
    SSEClient::EventHandler onEvent;
    SSEClient::CompletionHandler onComplete;
    SSEParser parser; // touched on the queue only
};
} // namespace

SSEClient::SSEClient()
    : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.sseclient.%1").arg(++g_clientNumber)))
{
}

SSEClient::~SSEClient() = default;

void SSEClient::stream(const NetworkRequest &request, EventHandler onEvent, CompletionHandler onComplete)
{
    auto state = std::make_shared<StreamState>();
    state->queue = m_queue;
    state->onEvent = std::move(onEvent);
    state->onComplete = std::move(onComplete);
    ++g_active;
    NetworkThread::shared().post([request, state] {
        HttpStream::Handlers handlers;
        handlers.onData = [state](const QByteArray &bytes) {
            state->queue->async([state, bytes] {
                state->parser.feed(bytes, [&](const QByteArray &payload) {
                    if (state->onEvent)
                        state->onEvent(payload);
                });
            });
        };
        handlers.onFinished = [state](const NetworkResult &result) {
            std::optional<NetworkError> error = result.error;
            // The final block holds the queue last, so it is released on its own thread.
            auto queue = std::move(state->queue);
            queue->async([state, error, queue] {
                if (!error || !error->isHttpStatus())
                    state->parser.finish([&](const QByteArray &payload) {
                        if (state->onEvent)
                            state->onEvent(payload);
                    });
                --g_active;
                if (state->onComplete)
                    state->onComplete(error);
            });
        };
        HttpStream::start(request, {request.timeout, resourceTimeout}, std::move(handlers));
    });
}

void SSEClient::prewarm(const QUrl &url)
{
    // Streams read their replies on connections of their own (HttpStream): the next one to this
    // origin goes out on the connection opened here.
    NetworkThread::shared().post([url] { HttpStream::preconnect(url); });
}

int SSEClient::activeStreams()
{
    return g_active;
}
