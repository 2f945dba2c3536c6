/*
 * Runs a PulseAudio context on a threaded main loop and lets callers either take callbacks from it
 * or block for an answer. connectAsync() stores two callbacks; onContextState() then ends the
 * attempt through settle() or reports a later loss. connect() and defaultSource() block on the
 * same machinery through waitFor(), which sleeps until the loop is signalled. Loop, context and
 * timers are shared with the loop's thread, so callers on other threads must hold lock() around
 * these calls.
 */
#include "platform/PulseClient.h"

#include <pulse/pulseaudio.h>

PulseClient::Timer::~Timer()
{
    stop();
}

void PulseClient::Timer::start(int ms, std::function<void()> fn)
{
    m_fn = std::move(fn);
    if (!m_client.m_loop)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_client.m_loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
    // A time event stays allocated after it fires, so an existing one is rearmed, whether or not
    // it has gone off.
    if (m_event) {
        api->time_restart(m_event, &when);
        return;
    }
    m_event = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            // A copy: the call may start the timer again or drop its owner.
            if (std::function<void()> f = static_cast<Timer *>(userdata)->m_fn)
                f();
        },
        this);
}

void PulseClient::Timer::stop()
{
    m_fn = nullptr;
    if (!m_event)
        return;
    // An event exists only if start() found a loop, so m_loop needs no check here.
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_client.m_loop);
    api->time_free(m_event);
    m_event = nullptr;
}

PulseClient::PulseClient(const char *threadName)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    pa_threaded_mainloop_set_name(m_loop, threadName);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        // With a null loop, lock() and signal() do nothing and connectAsync() settles with
        // PA_ERR_INTERNAL.
        m_loop = nullptr;
    }
}

PulseClient::~PulseClient()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    disconnect();
    // Stopping waits for the loop's thread to end, and that thread needs the lock, so the lock
    // must be released first.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseClient::inLoopThread() const
{
    return m_loop && pa_threaded_mainloop_in_thread(m_loop);
}

void PulseClient::lock()
{
    if (m_loop)
        pa_threaded_mainloop_lock(m_loop);
}

void PulseClient::unlock()
{
    if (m_loop)
        pa_threaded_mainloop_unlock(m_loop);
}

bool PulseClient::isReady() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

QString PulseClient::noInputReason()
{
    return QStringLiteral("No audio input device is available.");
}

std::optional<PulseClient::Source> PulseClient::defaultSource(QString *reason)
{
    if (const int code = connect()) {
        if (reason)
            *reason = serverReason(code);
        return std::nullopt;
    }
    struct Answer {
        PulseClient *client;
        std::optional<Source> source{};
        bool done = false;
    } answer{this};
    // The answer lives on this stack frame; waitForOperation() cancels the request on a time-out,
    // so the callback cannot write to it afterwards.
    pa_operation *op = pa_context_get_source_info_by_name(
        m_context, "@DEFAULT_SOURCE@",
        [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
            auto *a = static_cast<Answer *>(userdata);
            // The callback comes once with the source and again with eol above 0, or with eol
            // below 0 on an error, so done is set apart from source.
            if (info && info->name)
                a->source = Source{info->name, double(info->sample_spec.rate), int(info->sample_spec.channels),
                                   info->monitor_of_sink != PA_INVALID_INDEX};
            if (eol != 0) {
                a->done = true;
                a->client->signal();
            }
        },
        &answer);
    if (!op) {
        if (reason)
            *reason = serverReason(pa_context_errno(m_context));
        return std::nullopt;
    }
    if (!waitForOperation(op, [&] { return answer.done; })) {
        if (reason)
            *reason = serverReason(PA_ERR_TIMEOUT);
        // A server that did not answer in time is dropped, so the next call connects afresh.
        disconnect();
        return std::nullopt;
    }
    // The wait also ends when the operation does without an answer, so an empty source means "no
    // device" only while the context is still ready.
    if (!answer.source && reason)
        *reason = isReady() ? noInputReason() : serverReason(m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONTERMINATED);
    return answer.source;
}

pa_stream *PulseClient::openRecording(const char *name, const SampleFormat &format, const char *source, uint32_t fragmentBytes,
                                      pa_stream_notify_cb_t onState, pa_stream_request_cb_t onRead, void *userdata)
{
    if (!m_context)
        return nullptr;
    pa_stream *s = pa_stream_new(m_context, name, &format, nullptr);
    if (!s)
        return nullptr;
    pa_stream_set_state_callback(s, onState, userdata);
    pa_stream_set_read_callback(s, onRead, userdata);
    pa_buffer_attr attr{};
    // uint32_t(-1) leaves a field to the server's default; only the fragment size, which sets how
    // much arrives at a time, is chosen here.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = fragmentBytes;
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, source, &attr, flags) < 0) {
        dropStream(s);
        return nullptr;
    }
    return s;
}

size_t PulseClient::readRecording(pa_stream *stream, std::vector<float> &out)
{
    size_t taken = 0;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // Null data with a nonzero size is a hole in the recording: it adds no samples but must
        // still be dropped and counted. A 400-byte hole adds 400 to the result and nothing to out,
        // while 400 bytes of data add 100 floats.
        if (data) {
            const auto *samples = static_cast<const float *>(data);
            out.insert(out.end(), samples, samples + bytes / sizeof(float));
        }
        pa_stream_drop(stream);
        taken += bytes;
    }
    return taken;
}

void PulseClient::dropStream(pa_stream *&stream)
{
    if (!stream)
        return;
    // Callbacks go first, so the disconnect below cannot call back into an owner that is letting
    // go of the stream.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

QString PulseClient::serverReason(int code)
{
    return QStringLiteral("The sound server is not available (%1).").arg(QString::fromUtf8(pa_strerror(code)));
}

bool PulseClient::isServerReason(const QString &reason)
{
    // Keeps the text before the bracket, which is the same for any error code, so every
    // serverReason() matches.
    static const QString head = serverReason(PA_ERR_CONNECTIONREFUSED).section(QLatin1Char('('), 0, 0);
    return reason.startsWith(head);
}

void PulseClient::connectAsync(std::function<void(int)> settled, std::function<void(int)> lost)
{
    // Also drops the callbacks of an earlier attempt without calling them.
    disconnect();
    m_settled = std::move(settled);
    m_lost = std::move(lost);
    if (!m_loop) {
        // On an early failure like this, settled runs before connectAsync() returns.
        settle(PA_ERR_INTERNAL);
        return;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quovell");
    if (!m_context) {
        settle(PA_ERR_INTERNAL);
        return;
    }
    pa_context_set_state_callback(m_context, &PulseClient::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        settle(pa_context_errno(m_context));
        return;
    }
    m_connectTimer.start(timeoutMs, [this] { settle(PA_ERR_TIMEOUT); });
}

void PulseClient::settle(int error)
{
    m_connectTimer.stop();
    // Taken out before disconnect(), which would clear it, and before the call, so the callback
    // may start a new connection.
    std::function<void(int)> settled = std::exchange(m_settled, nullptr);
    if (error != 0)
        disconnect();
    if (settled)
        settled(error);
}

void PulseClient::onContextState(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseClient *>(userdata);
    // Wakes any waitFor() at each state change, so its condition is checked again.
    pa_threaded_mainloop_signal(self->m_loop, 0);
    if (context != self->m_context)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        if (self->m_settled)
            self->settle(0);
        return;
    }
    // The steps on the way to ready count as good and need no action.
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    const int error = pa_context_errno(context);
    if (self->m_settled) {
        self->settle(error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
        return;
    }
    std::function<void(int)> lost = std::exchange(self->m_lost, nullptr);
    if (lost)
        lost(error != 0 ? error : PA_ERR_CONNECTIONTERMINATED);
}

int PulseClient::connect(std::function<void(int)> lost)
{
    if (isReady())
        return 0;
    // PulseAudio codes are 0 or above, so -1 marks an attempt not settled yet.
    int result = -1;
    connectAsync([&result](int error) { result = error; }, std::move(lost));
    // connectAsync() settles within timeoutMs by its own timer; the margin is for a busy loop.
    const bool settled = waitFor([&result] { return result >= 0; }, timeoutMs + 1000);
    if (settled)
        return result;
    // Clears the stored callback, which refers to the local result.
    disconnect();
    return PA_ERR_TIMEOUT;
}

bool PulseClient::waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    // On the loop's own thread a wait would block the very thread that has to deliver the answer.
    if (!m_loop || inLoopThread())
        return false;
    bool expired = false;
    Timer expiry(*this);
    expiry.start(ms, [this, &expired] {
        expired = true;
        signal();
    });
    // The wait releases the loop's lock while asleep and holds it again on return; wake-ups may
    // concern something else, hence the loop.
    while (!done() && !expired)
        pa_threaded_mainloop_wait(m_loop);
    return done();
}

bool PulseClient::waitForOperation(pa_operation *op, const std::function<bool()> &answered, int ms)
{
    if (!op)
        return false;
    // True means the operation is over, not that it was answered, so callers must check their
    // answer. The reference to op is given up here in either case.
    const bool ended = waitFor([&] { return answered() || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, ms);
    if (!ended)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return ended;
}

void PulseClient::signal()
{
    if (m_loop)
        pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseClient::disconnect()
{
    m_connectTimer.stop();
    // Cleared first, so a deliberate disconnect reports neither a failed attempt nor a loss.
    m_settled = nullptr;
    m_lost = nullptr;
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}
