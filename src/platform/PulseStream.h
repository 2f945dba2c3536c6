#pragma once

#include <pulse/stream.h>

// Lets go of a recording stream: its callbacks are cleared first, so none runs on a stream being
// dropped. Call on the stream's main loop thread (or with its lock held).
inline void dropPulseStream(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}
