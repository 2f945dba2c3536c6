#pragma once

#include "core/NetworkRequest.h"
#include "core/NetworkTask.h"
#include "core/TransferDeadlines.h"

#include <functional>

// One research exchange on the network thread through the core's transfer, with what the shared
// session does not give: a cap on the reply bytes kept in memory, the body bytes handed over as
// they arrive, and the end delivered on the main thread.
class ResearchTransfer {
public:
    // Replies read whole (history, saves, the panel's stream) stop at this size.
    static constexpr qsizetype defaultMaxBodyBytes = 8 * 1024 * 1024;
    // What a reply over its cap ends with: a transport error of this code.
    static constexpr int replyTooLarge = -1103;

    struct Handlers {
        // 2xx body bytes as they arrive, on the network thread; when set, nothing is collected
        // and the cap is left to the reader.
        std::function<void(const QByteArray &)> onData;
        // Exactly once, on the main thread.
        std::function<void(const NetworkResult &)> onFinished;
    };

    // Cancelling ends the exchange with a "cancelled" (-999) transport error.
    static NetworkTask start(const NetworkRequest &request, TransferDeadlines::Limits limits, Handlers handlers,
                             qsizetype maxBodyBytes = defaultMaxBodyBytes);
};
