#include "platform/AudioInputPulse.h"

#include "platform/PulseStream.h"

#include "core/Dispatch.h"

#include <pulse/pulseaudio.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

static_assert(AudioInputPulse::connectTimeoutMs == pulseWaitMs);

namespace {

const QString noInput = QStringLiteral("No audio input device is available.");
constexpr qint64 freshReadMs = 2000;

QString serverReason(int code)
{
    return QStringLiteral("The sound server is not available (%1).").arg(QString::fromUtf8(pa_strerror(code)));
}

} // namespace

// The stream, the context and everything the loop's callbacks touch are used under the loop's lock
// (callbacks hold it already). The tap, the format and the last error have a mutex of their own.
struct AudioInputPulse::Session {
    // Shared with the calls posted to the main thread, which may run after the session is gone.
    struct Watch {
        std::mutex mutex;
        ConfigurationChange handler;
    };

    struct Source {
        std::string name;
        AudioInputFormat format;
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::string recorded; // the source the stream records
    std::optional<Source> justRead; // what the last format read found, for the next start
    QElapsedTimer readClock;
    std::vector<float> pending; // samples short of a whole buffer
    uint64_t received = 0; // bytes the stream has handed over
    bool changeReported = false;
    bool stoppedInTap = false; // stop() ran inside a tap call: the stream goes after it
    std::atomic<bool> running{false};

    mutable std::mutex stateMutex;
    std::shared_ptr<const Tap> tap;
    int bufferFrames = 4096;
    AudioInputFormat tapFormat;
    QString error;

    std::shared_ptr<Watch> watch = std::make_shared<Watch>();

    Session()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        pa_threaded_mainloop_set_name(loop, "audioinput");
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Session()
    {
        {
            std::lock_guard lock(watch->mutex);
            watch->handler = nullptr;
        }
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        dropStream();
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void setError(const QString &e)
    {
        std::lock_guard lock(stateMutex);
        error = e;
    }

    template <typename Done> bool waitFor(const Done &done, int timeoutMs = pulseWaitMs)
    {
        return waitOnPulseLoop(loop, done, timeoutMs);
    }

    // A ready context, made anew when there is none or the old one died (loop locked).
    bool connect(QString *reason)
    {
        if (!loop) {
            *reason = serverReason(PA_ERR_INTERNAL);
            return false;
        }
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            return true;
        dropStream();
        dropContext();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quovell");
        if (!context) {
            *reason = serverReason(PA_ERR_INTERNAL);
            return false;
        }
        pa_context_set_state_callback(context, &Session::onContextState, this);
        if (const int code = connectPulseContext(loop, context)) {
            *reason = serverReason(code);
            dropContext();
            return false;
        }
        pa_context_set_subscribe_callback(context, &Session::onSubscription, this);
        if (pa_operation *op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr))
            pa_operation_unref(op);
        return true;
    }

    // The server's default source as it is now (loop locked); a monitor of an output is no input.
    std::optional<Source> defaultSource(QString *reason)
    {
        if (!connect(reason))
            return std::nullopt;
        struct Answer {
            pa_threaded_mainloop *loop;
            std::optional<Source> source{};
            bool monitor = false;
            bool done = false;
        } answer{loop};
        pa_operation *op = pa_context_get_source_info_by_name(
            context, "@DEFAULT_SOURCE@",
            [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                auto *a = static_cast<Answer *>(userdata);
                if (info && info->name) {
                    a->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    a->source = Source{info->name, {double(info->sample_spec.rate), int(info->sample_spec.channels)}};
                }
                if (eol != 0) {
                    a->done = true;
                    pa_threaded_mainloop_signal(a->loop, 0);
                }
            },
            &answer);
        if (!op) {
            *reason = serverReason(pa_context_errno(context));
            return std::nullopt;
        }
        if (!waitForPulseOperation(loop, op, [&] { return answer.done; })) {
            *reason = serverReason(PA_ERR_TIMEOUT);
            return std::nullopt;
        }
        if (!answer.source || answer.monitor || !answer.source->format.isValid()) {
            *reason = PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ? noInput : serverReason(pa_context_errno(context));
            return std::nullopt;
        }
        return answer.source;
    }

    // Opens the recording of `source` in `format` and waits until it runs (loop locked).
    bool record(const Source &source, const AudioInputFormat &format, QString *reason)
    {
        PulseSampleFormat sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = uint32_t(format.sampleRate);
        sampleFormat.channels = uint8_t(format.channelCount);
        if (!pa_sample_spec_valid(&sampleFormat)) {
            *reason = QStringLiteral("The audio input cannot record %1 Hz, %2 channels.").arg(format.sampleRate).arg(format.channelCount);
            return false;
        }
        // A stream a stop inside a tap call left behind goes first.
        dropStream();
        // Fragments of about 20 ms keep what a stop leaves behind in the server small.
        pa_stream *s = openPulseRecording(context, "Microphone", sampleFormat, source.name.c_str(),
                                          uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &sampleFormat)),
                                          &Session::onStreamState, &Session::onRead, this);
        if (!s) {
            *reason = serverReason(pa_context_errno(context));
            return false;
        }
        stream = s;
        recorded = source.name;
        pending.clear();
        received = 0;
        const bool settled = waitFor([s] {
            const pa_stream_state_t state = pa_stream_get_state(s);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (settled && pa_stream_get_state(s) == PA_STREAM_READY)
            return true;
        *reason = serverReason(settled ? pa_context_errno(context) : PA_ERR_TIMEOUT);
        dropStream();
        return false;
    }

    // What has arrived goes to the tap in whole buffers; with `tail` the rest as well.
    void drain(pa_stream *s, bool tail)
    {
        received += readPulseStream(s, pending);
        std::shared_ptr<const Tap> t;
        int frames = 0;
        int channels = 1;
        {
            std::lock_guard lock(stateMutex);
            t = tap;
            frames = bufferFrames;
            channels = tapFormat.channelCount > 0 ? tapFormat.channelCount : 1;
        }
        const size_t whole = size_t(frames) * size_t(channels);
        size_t used = 0;
        // A stop inside a tap call ends the delivery: the rest goes with the stream.
        while (pending.size() - used >= whole && (!stoppedInTap || tail)) {
            deliver(t, pending.data() + used, channels, frames);
            used += whole;
        }
        if (tail) {
            const int rest = int((pending.size() - used) / size_t(channels));
            if (rest > 0)
                deliver(t, pending.data() + used, channels, rest);
            pending.clear();
            return;
        }
        pending.erase(pending.begin(), pending.begin() + qsizetype(used));
    }

    static void deliver(const std::shared_ptr<const Tap> &t, const float *data, int channels, int frames)
    {
        if (!t || !*t)
            return;
        AudioInputBuffer buffer;
        buffer.data = data;
        buffer.channelCount = channels;
        buffer.frameLength = frames;
        (*t)(buffer);
    }

    // Tells the owner once per start that the running source is gone or no longer the default.
    void reportChange(const QString &reason)
    {
        if (!running || changeReported)
            return;
        changeReported = true;
        if (!reason.isEmpty())
            setError(reason);
        std::weak_ptr<Watch> weak = watch;
        Dispatch::main([weak] {
            auto w = weak.lock();
            if (!w)
                return;
            ConfigurationChange h;
            {
                std::lock_guard lock(w->mutex);
                h = w->handler;
            }
            if (h)
                h();
        });
    }

    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s != self->stream)
            return;
        self->drain(s, false);
        // stop() inside the tap call: the stream is dropped now that no call uses it.
        if (self->stoppedInTap)
            self->dropStream();
        // A stop waiting for the server's last samples counts them.
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Reads what the server had captured for the stream when asked, within waitMs (loop locked):
    // the samples still on their way in the server's buffer or on the socket would be lost with
    // the stream.
    void catchUp(int waitMs)
    {
        pa_stream *s = stream;
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY)
            return;
        {
            std::lock_guard lock(stateMutex);
            if (!tap || !*tap)
                return; // nobody takes the samples
        }
        struct Ask {
            Session *session;
            std::optional<uint64_t> target{};
            bool done = false;
        } ask{this};
        pa_operation *op = pa_stream_update_timing_info(
            s,
            [](pa_stream *st, int success, void *userdata) {
                auto *a = static_cast<Ask *>(userdata);
                const pa_timing_info *info = success ? pa_stream_get_timing_info(st) : nullptr;
                // Captured into the stream's buffer and not yet handed over (the local queue is
                // counted in read_index already).
                if (info && !info->read_index_corrupt && !info->write_index_corrupt)
                    a->target = a->session->received + uint64_t(std::max<int64_t>(0, info->write_index - info->read_index));
                a->done = true;
                pa_threaded_mainloop_signal(a->session->loop, 0);
            },
            &ask);
        QElapsedTimer clock;
        clock.start();
        const bool answered = waitForPulseOperation(loop, op, [&] { return ask.done; }, waitMs);
        if (answered && ask.target) {
            const int left = std::max(0, waitMs - int(clock.elapsed()));
            waitFor([&] { return received >= *ask.target || stream != s || pa_stream_get_state(s) != PA_STREAM_READY; }, left);
        }
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        pa_threaded_mainloop_signal(self->loop, 0);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (s == self->stream && self->running && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            self->reportChange(QStringLiteral("The audio input stopped (%1).").arg(QString::fromUtf8(pa_strerror(pa_context_errno(self->context)))));
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        pa_threaded_mainloop_signal(self->loop, 0);
        const pa_context_state_t state = pa_context_get_state(c);
        if (c == self->context && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED))
            self->reportChange(serverReason(pa_context_errno(c)));
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (c != self->context || !self->running || self->changeReported)
            return;
        // A new default source, or sources coming and going, may leave another source the default.
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility != PA_SUBSCRIPTION_EVENT_SERVER && !(facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
            return;
        pa_operation *op = pa_context_get_server_info(
            c,
            [](pa_context *ctx, const pa_server_info *info, void *userdata) {
                auto *session = static_cast<Session *>(userdata);
                if (ctx != session->context || !info || !info->default_source_name)
                    return;
                if (session->stream && info->default_source_name != session->recorded)
                    session->reportChange(QString());
            },
            self);
        if (op)
            pa_operation_unref(op);
    }

    void dropStream()
    {
        stoppedInTap = false;
        if (!stream)
            return;
        dropPulseStream(stream);
        pending.clear();
    }

    void dropContext() { dropPulseContext(context); }

    bool inLoopThread() const { return loop && pa_threaded_mainloop_in_thread(loop); }
    bool isConnected() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }
};

AudioInputPulse::AudioInputPulse()
    : m_session(std::make_unique<Session>())
{
}

AudioInputPulse::~AudioInputPulse()
{
    stop();
    // Dropped from inside a tap call (its owner let go there): the loop's thread cannot stop
    // itself, so another thread ends the session once the call is over.
    if (m_session->inLoopThread()) {
        std::thread([s = m_session.release()] { delete s; }).detach();
        return;
    }
    m_session.reset();
}

AudioInputFormat AudioInputPulse::inputFormat()
{
    Session &s = *m_session;
    if (!s.loop || s.inLoopThread()) {
        s.setError(serverReason(PA_ERR_INTERNAL));
        return {};
    }
    QString reason;
    pa_threaded_mainloop_lock(s.loop);
    const std::optional<Session::Source> source = s.defaultSource(&reason);
    s.justRead = source;
    s.readClock.start();
    pa_threaded_mainloop_unlock(s.loop);
    s.setError(source ? QString() : reason);
    return source ? source->format : AudioInputFormat{};
}

void AudioInputPulse::installTap(int bufferFrames, const AudioInputFormat &format, Tap tap)
{
    std::lock_guard lock(m_session->stateMutex);
    m_session->bufferFrames = bufferFrames > 0 ? bufferFrames : 4096;
    m_session->tapFormat = format;
    m_session->tap = std::make_shared<const Tap>(std::move(tap));
}

void AudioInputPulse::removeTap()
{
    std::lock_guard lock(m_session->stateMutex);
    m_session->tap.reset();
}

void AudioInputPulse::prepare()
{
}

bool AudioInputPulse::start(QString *error)
{
    Session &s = *m_session;
    if (s.running)
        return true;
    if (!s.loop || s.inLoopThread()) {
        if (error)
            *error = serverReason(PA_ERR_INTERNAL);
        return false;
    }
    QString reason;
    pa_threaded_mainloop_lock(s.loop);
    bool ok = false;
    // The source a format read named a moment ago saves a round trip to a busy server.
    std::optional<Session::Source> source = std::exchange(s.justRead, std::nullopt);
    if (!source || s.readClock.elapsed() > freshReadMs || !s.isConnected())
        source = s.defaultSource(&reason);
    if (source) {
        AudioInputFormat format;
        {
            std::lock_guard lock(s.stateMutex);
            if (!s.tapFormat.isValid())
                s.tapFormat = source->format;
            format = s.tapFormat;
        }
        ok = s.record(*source, format, &reason);
        if (ok) {
            s.changeReported = false;
            s.running = true;
        }
    }
    pa_threaded_mainloop_unlock(s.loop);
    s.setError(ok ? QString() : reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

void AudioInputPulse::stop()
{
    Session &s = *m_session;
    if (!s.running || !s.loop)
        return;
    // Inside a tap call the loop's lock is held already and the stream is in use: it is dropped
    // once the call is over.
    if (s.inLoopThread()) {
        s.stoppedInTap = true;
        s.running = false;
        return;
    }
    pa_threaded_mainloop_lock(s.loop);
    // What the server had captured when asked, the unfinished last buffer included.
    s.catchUp(stopCatchUpMs);
    if (s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY)
        s.drain(s.stream, true);
    s.dropStream();
    s.running = false;
    pa_threaded_mainloop_unlock(s.loop);
}

bool AudioInputPulse::isRunning() const
{
    return m_session->running;
}

void AudioInputPulse::setConfigurationChangeHandler(ConfigurationChange handler)
{
    std::lock_guard lock(m_session->watch->mutex);
    m_session->watch->handler = std::move(handler);
}

QString AudioInputPulse::lastError() const
{
    std::lock_guard lock(m_session->stateMutex);
    return m_session->error;
}
