#include "core/SSEClient.h"

#include "core/Dispatch.h"
#include "core/HttpStream.h"
#include "core/HttpTransfer.h"
#include "core/NetworkThread.h"
#include "core/SSEParser.h"

#include <QNetworkAccessManager>

namespace {
std::atomic<int> g_active{0};
std::atomic<int> g_clientNumber{0};

// Pre-warming goes through an access manager; streams read their replies on connections of their
// own (HttpStream), so a reply cut short is never taken for a finished one.
QNetworkAccessManager *prewarmManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = NetworkThread::shared().createManager();
    return manager;
}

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
                state->parser.feed(bytes, [&](const QString &payload) {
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
                    state->parser.finish([&](const QString &payload) {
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
    NetworkThread::shared().post([url] {
        HttpTransfer::start(prewarmManager(), NetworkRequest(url, "HEAD", prewarmTimeout), {0, prewarmTimeout}, {});
    });
}

int SSEClient::activeStreams()
{
    return g_active;
}
