#include "platform/AudioInputPulse.h"

#include "core/Dispatch.h"
#include "platform/PulseClient.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr qint64 freshReadMs = 2000;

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

    PulseClient client{"audioinput"};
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

    ~Session()
    {
        {
            std::lock_guard lock(watch->mutex);
            watch->handler = nullptr;
        }
        client.lock();
        dropStream();
        client.disconnect();
        client.unlock();
    }

    void setError(const QString &e)
    {
        std::lock_guard lock(stateMutex);
        error = e;
    }

    // A ready context, made anew with its watch on the server when there is none or the old one
    // died (loop locked).
    bool connect(QString *reason)
    {
        if (client.isReady())
            return true;
        dropStream();
        if (const int code = client.connect([this](int error) { reportChange(PulseClient::serverReason(error)); })) {
            *reason = PulseClient::serverReason(code);
            return false;
        }
        pa_context *context = client.context();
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
        const std::optional<PulseClient::Source> found = client.defaultSource(reason);
        if (!found)
            return std::nullopt;
        const Source source{found->name, {found->sampleRate, found->channelCount}};
        if (found->monitor || !source.format.isValid()) {
            *reason = PulseClient::noInputReason();
            return std::nullopt;
        }
        return source;
    }

    // Opens the recording of `source` in `format` and waits until it runs (loop locked).
    bool record(const Source &source, const AudioInputFormat &format, QString *reason)
    {
        PulseClient::SampleFormat sampleFormat{};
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
        pa_stream *s = client.openRecording("Microphone", sampleFormat, source.name.c_str(),
                                            uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &sampleFormat)),
                                            &Session::onStreamState, &Session::onRead, this);
        if (!s) {
            *reason = PulseClient::serverReason(pa_context_errno(client.context()));
            return false;
        }
        stream = s;
        recorded = source.name;
        pending.clear();
        received = 0;
        const bool settled = client.waitFor([s] {
            const pa_stream_state_t state = pa_stream_get_state(s);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (settled && pa_stream_get_state(s) == PA_STREAM_READY)
            return true;
        *reason = PulseClient::serverReason(settled ? pa_context_errno(client.context()) : PA_ERR_TIMEOUT);
        dropStream();
        return false;
    }

    // What has arrived goes to the tap in whole buffers; with `tail` the rest as well.
    void drain(pa_stream *s, bool tail)
    {
        received += PulseClient::readRecording(s, pending);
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
        self->client.signal();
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
                a->session->client.signal();
            },
            &ask);
        QElapsedTimer clock;
        clock.start();
        const bool answered = client.waitForOperation(op, [&] { return ask.done; }, waitMs);
        if (answered && ask.target) {
            const int left = std::max(0, waitMs - int(clock.elapsed()));
            client.waitFor([&] { return received >= *ask.target || stream != s || pa_stream_get_state(s) != PA_STREAM_READY; }, left);
        }
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        self->client.signal();
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (s == self->stream && self->running && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            self->reportChange(QStringLiteral("The audio input stopped (%1).").arg(QString::fromUtf8(pa_strerror(pa_context_errno(self->client.context())))));
    }

    static void onSubscription(pa_context *c, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (c != self->client.context() || !self->running || self->changeReported)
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
                if (ctx != session->client.context() || !info || !info->default_source_name)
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
        PulseClient::dropStream(stream);
        pending.clear();
    }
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
    if (m_session->client.inLoopThread()) {
        std::thread([s = m_session.release()] { delete s; }).detach();
        return;
    }
    m_session.reset();
}

AudioInputFormat AudioInputPulse::inputFormat()
{
    Session &s = *m_session;
    if (!s.client.isValid() || s.client.inLoopThread()) {
        s.setError(PulseClient::serverReason(PA_ERR_INTERNAL));
        return {};
    }
    QString reason;
    s.client.lock();
    const std::optional<Session::Source> source = s.defaultSource(&reason);
    s.justRead = source;
    s.readClock.start();
    s.client.unlock();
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
    if (!s.client.isValid() || s.client.inLoopThread()) {
        if (error)
            *error = PulseClient::serverReason(PA_ERR_INTERNAL);
        return false;
    }
    QString reason;
    s.client.lock();
    bool ok = false;
    // The source a format read named a moment ago saves a round trip to a busy server.
    std::optional<Session::Source> source = std::exchange(s.justRead, std::nullopt);
    if (!source || s.readClock.elapsed() > freshReadMs || !s.client.isReady())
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
    s.client.unlock();
    s.setError(ok ? QString() : reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

void AudioInputPulse::stop()
{
    Session &s = *m_session;
    if (!s.running || !s.client.isValid())
        return;
    // Inside a tap call the loop's lock is held already and the stream is in use: it is dropped
    // once the call is over.
    if (s.client.inLoopThread()) {
        s.stoppedInTap = true;
        s.running = false;
        return;
    }
    s.client.lock();
    // What the server had captured when asked, the unfinished last buffer included.
    s.catchUp(stopCatchUpMs);
    if (s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY)
        s.drain(s.stream, true);
    s.dropStream();
    s.running = false;
    s.client.unlock();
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
