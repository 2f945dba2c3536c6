#pragma once

// What the two sound-server clients (the microphone and the system audio) share: bounded waits on
// a threaded main loop, the context's connection, and the opening, reading and dropping of a
// recording stream. Everything here runs on the loop's thread or with its lock held.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <type_traits>
#include <vector>

// The sample description pa_stream_new takes, named after what it is here.
template <typename R, typename A, typename B, typename C, typename D> C pulseThirdParameter(R (*)(A, B, C, D));
using PulseSampleFormat = std::remove_const_t<std::remove_pointer_t<decltype(pulseThirdParameter(&pa_stream_new))>>;

// The longest any one wait on the sound server may take.
constexpr int pulseWaitMs = 3000;

// Runs the loop (its lock held, off its thread) until done() holds or timeoutMs have passed;
// whether done() holds. The callbacks that change what done() reads signal the loop.
template <typename Done> bool waitOnPulseLoop(pa_threaded_mainloop *loop, const Done &done, int timeoutMs = pulseWaitMs)
{
    if (done())
        return true;
    struct Expiry {
        pa_threaded_mainloop *loop;
        bool expired = false;
    } expiry{loop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event *timer = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *e = static_cast<Expiry *>(userdata);
            e->expired = true;
            pa_threaded_mainloop_signal(e->loop, 0);
        },
        &expiry);
    while (!done() && !expiry.expired)
        pa_threaded_mainloop_wait(loop);
    api->time_free(timer);
    return done();
}

// Waits until `op` has answered (its callback makes answered() true) or ended; an operation still
// running when the time is up is cancelled. Takes over the reference to `op`; false when there was
// no operation or no answer in time.
template <typename Answered>
bool waitForPulseOperation(pa_threaded_mainloop *loop, pa_operation *op, const Answered &answered, int timeoutMs = pulseWaitMs)
{
    if (!op)
        return false;
    const bool ended = waitOnPulseLoop(
        loop, [&] { return answered() || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    if (!ended)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ended;
}

// Connects `context` (its state callback signals the loop) and waits until it is ready: 0, or the
// server's error code (PA_ERR_TIMEOUT when it did not answer in time).
inline int connectPulseContext(pa_threaded_mainloop *loop, pa_context *context)
{
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pa_context_errno(context);
    const bool settled = waitOnPulseLoop(loop, [context] {
        const pa_context_state_t s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled)
        return PA_ERR_TIMEOUT;
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
        return 0;
    const int code = pa_context_errno(context);
    return code != 0 ? code : PA_ERR_CONNECTIONREFUSED;
}

// Lets go of a context: its callbacks are cleared first, so none runs on a context being dropped.
inline void dropPulseContext(pa_context *&context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

// Lets go of a recording stream: its callbacks are cleared first, so none runs on a stream being
// dropped.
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

// A recording of `source` in 32-bit float, in fragments of `fragmentBytes`, with its callbacks set;
// null when the server refused it (pa_context_errno says why). Not moved by the server: a source
// that goes away fails the stream and its owner chooses what to record next.
inline pa_stream *openPulseRecording(pa_context *context, const char *name, const PulseSampleFormat &format,
                                     const char *source, uint32_t fragmentBytes, pa_stream_notify_cb_t onState,
                                     pa_stream_request_cb_t onRead, void *userdata)
{
    pa_stream *s = pa_stream_new(context, name, &format, nullptr);
    if (!s)
        return nullptr;
    pa_stream_set_state_callback(s, onState, userdata);
    pa_stream_set_read_callback(s, onRead, userdata);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = fragmentBytes;
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, source, &attr, flags) < 0) {
        dropPulseStream(s);
        return nullptr;
    }
    return s;
}

// Appends the float samples the stream has handed over to `out` (a hole of lost data adds none);
// the number of bytes taken from the stream, holes included.
inline size_t readPulseStream(pa_stream *s, std::vector<float> &out)
{
    size_t taken = 0;
    while (pa_stream_readable_size(s) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data) {
            const auto *samples = static_cast<const float *>(data);
            out.insert(out.end(), samples, samples + bytes / sizeof(float));
        }
        pa_stream_drop(s);
        taken += bytes;
    }
    return taken;
}
