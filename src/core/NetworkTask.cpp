/*
 * Marks a request as cancelled at once, then cancels its transfer or stream on the network thread.
 */
#include "core/NetworkTask.h"

#include "core/HttpStream.h"
#include "core/HttpTransfer.h"
#include "core/NetworkThread.h"

void NetworkTask::cancel() const
{
    if (!m_state)
        return;
    m_state->cancelRequested = true;
    // The captured pointer keeps the state alive until this runs, even if the handle is gone.
    NetworkThread::shared().post([state = m_state] {
        if (state->transfer)
            state->transfer->cancel();
        if (state->stream)
            state->stream->cancel();
    });
}
