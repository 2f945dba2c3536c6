#include "voice/OverlayWindow.h"

#include "voice/StreamingRequestManager.h"

OverlayWindow::RequestSource OverlayWindow::requestSource(StreamingRequestManager &manager)
{
    RequestSource source;
    source.getActiveRequests = [&manager] {
        QList<RequestSnapshot> snapshots;
        for (const auto &request : manager.getActiveRequests()) {
            snapshots.append({request->id, request->displayName(), streamingStatusRawValue(request->status())});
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
