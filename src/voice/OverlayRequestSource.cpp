#include "voice/OverlayWindow.h"

#include "voice/StreamingRequestManager.h"

OverlayWindow::RequestSource OverlayWindow::requestSource(StreamingRequestManager &manager)
{
    RequestSource source;
    source.getActiveRequests = [&manager] {
        QList<RequestSnapshot> snapshots;
        for (const auto &request : manager.getActiveRequests()) {
            // A finished answer with a note is not where it was meant to go: the note says where. A
            // reply that broke off after text of it went in is told the same way, not as a failure.
            const StreamingStatus status = request->status();
            const bool warning = (status == StreamingStatus::complete && !request->deliveryNote().isEmpty())
                || (status == StreamingStatus::failed && request->isCutShort());
            snapshots.append({request->id, request->displayName(), streamingStatusRawValue(status),
                request->cursorContext->appName, warning});
        }
        return snapshots;
    };
    source.activeRequestCount = [&manager] { return manager.activeRequestCount(); };
    source.cancelRequest = [&manager](const QUuid &id) { manager.cancelRequest(id); };
    source.setOnRequestsChange = [&manager](std::function<void()> callback) {
        manager.setOnRequestsChange(std::move(callback));
    };
    return source;
}

// The overlay follows the application's streaming manager.
OverlayWindow::RequestSource OverlayWindow::defaultRequestSource()
{
    return requestSource(StreamingRequestManager::shared());
}
