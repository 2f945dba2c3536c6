#include "platform/PulseSystemAudioCapture.h"

#include "platform/PulseClient.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const QString noOutput = QStringLiteral("No default sound output found");

SystemAudioError serverError(int code)
{
    return {QStringLiteral("PulseAudio"), code, QString::fromUtf8(pa_strerror(code))};
}

// The server itself is away: worded as the microphone's side words it.
SystemAudioError serverAwayError(int code)
{
    return {QStringLiteral("PulseAudio"), code, PulseClient::serverReason(code)};
}
} // namespace

// Everything below runs on the main loop's thread or under its lock; only the handlers have a
// mutex of their own, so stop() can cut them off without taking the loop's lock.
struct PulseSystemAudioCapture::Session {
    enum class Open { pending, ready, failed };

    PulseClient client{"systemaudio"};
    pa_stream *stream = nullptr;
    std::string sinkName; // the default sink whose monitor is recorded
    std::vector<float> pending; // samples short of a whole buffer
    bool running = false; // start() has returned true: failures are events from now on
    bool ended = false;
    Open open = Open::pending;
    SystemAudioError openError;

    std::mutex handlerMutex;
    Handler handler;
    EventHandler events;

    ~Session() { teardown(); }

    // Connects the context and waits until it is ready, at most PulseClient::timeoutMs (caller's
    // thread, loop unlocked).
    bool connect(SystemAudioError *error)
    {
        client.lock();
        const int code = client.connect([this](int lost) { fail(serverAwayError(lost)); });
        if (code != 0 && error)
            *error = serverAwayError(code);
        client.unlock();
        return code == 0;
    }

    // Opens the recording on the default sink's monitor and waits for it (loop unlocked).
    bool openDefault(SystemAudioError *error)
    {
        client.lock();
        pa_context *context = client.context();
        open = Open::pending;
        pa_context_set_subscribe_callback(context, &Session::onSubscription, this);
        if (pa_operation *op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK), nullptr, nullptr))
            pa_operation_unref(op);
        lookUpDefault();
        if (!client.waitFor([this] { return open != Open::pending; })) {
            // The server did not answer in time; nothing that comes later counts.
            open = Open::failed;
            openError = serverAwayError(PA_ERR_TIMEOUT);
        }
        const bool ok = open == Open::ready;
        if (ok)
            running = true;
        else if (error)
            *error = openError;
        client.unlock();
        return ok;
    }

    // Whether the server names a default sink that exists (loop unlocked).
    bool hasDefault()
    {
        client.lock();
        std::string name;
        bool exists = false;
        struct Ask {
            Session *session;
            std::string *name;
            bool *exists;
            bool done = false;
        } ask{this, &name, &exists};
        pa_operation *op = pa_context_get_server_info(
            client.context(),
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *a = static_cast<Ask *>(userdata);
                if (info && info->default_sink_name)
                    *a->name = info->default_sink_name;
                a->done = true;
                a->session->client.signal();
            },
            &ask);
        client.waitForOperation(op, [&] { return ask.done; });
        if (!name.empty()) {
            ask.done = false;
            op = pa_context_get_sink_info_by_name(
                client.context(), name.c_str(),
                [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                    auto *a = static_cast<Ask *>(userdata);
                    if (info)
                        *a->exists = true;
                    if (eol != 0) {
                        a->done = true;
                        a->session->client.signal();
                    }
                },
                &ask);
            client.waitForOperation(op, [&] { return ask.done; });
        }
        client.unlock();
        return exists;
    }

    // Asks for the default sink; the answer opens or moves the recording when needed.
    void lookUpDefault()
    {
        pa_operation *op = pa_context_get_server_info(client.context(), &Session::onServerInfo, this);
        if (op)
            pa_operation_unref(op);
        else
            fail(serverError(pa_context_errno(client.context())));
    }

    static void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (self->ended)
            return;
        if (!info) {
            self->fail(serverError(pa_context_errno(self->client.context())));
            return;
        }
        const std::string name = info->default_sink_name ? info->default_sink_name : std::string();
        if (name.empty()) {
            self->fail({QStringLiteral("Rellumo"), 2, noOutput});
            return;
        }
        if (name == self->sinkName && self->stream)
            return;
        pa_operation *op = pa_context_get_sink_info_by_name(self->client.context(), name.c_str(), &Session::onSinkInfo, self);
        if (op)
            pa_operation_unref(op);
        else
            self->fail(serverError(pa_context_errno(self->client.context())));
    }

    static void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (self->ended)
            return;
        if (eol < 0) {
            // Gone between the two questions: a later server event names the next default.
            if (!self->stream)
                self->fail({QStringLiteral("Rellumo"), 2, noOutput});
            return;
        }
        if (!info || !info->monitor_source_name)
            return;
        if (self->stream && info->name == self->sinkName)
            return;
        self->record(info->name, info->monitor_source_name);
    }

    static void onSubscription(pa_context *, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (self->ended || !self->running)
            return;
        // Sinks change all the time (volumes); only new and removed ones can change the default.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
            self->lookUpDefault();
    }

    // Records `monitor`, replacing the current stream; a replacement is a defaultChanged event.
    void record(const std::string &sink, const std::string &monitor)
    {
        const bool moving = running;
        if (moving) {
            flush();
            dropStream();
        }
        PulseClient::SampleFormat sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = sampleRate;
        sampleFormat.channels = 1;
        // When the monitor goes, the stream fails and follows the default here, instead of landing
        // on whatever source the server falls back to (a microphone).
        pa_stream *s = client.openRecording("Call audio", sampleFormat, monitor.c_str(), uint32_t(bufferFrames * sizeof(float)),
                                            &Session::onStreamState, &Session::onRead, this);
        if (!s) {
            fail(serverError(pa_context_errno(client.context())));
            return;
        }
        stream = s;
        sinkName = sink;
        if (moving)
            report(SystemAudioEvent::defaultChanged, QString::fromStdString(monitor));
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s != self->stream)
            return;
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY && self->open == Open::pending) {
            self->open = Open::ready;
            self->client.signal();
        } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const int code = pa_context_errno(self->client.context());
            self->dropStream();
            if (!self->running) {
                self->fail(serverError(code));
                return;
            }
            // The recorded output went away; a dead context is reported by its own state.
            if (self->client.isReady())
                self->lookUpDefault();
        }
    }

    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<Session *>(userdata);
        if (s != self->stream)
            return;
        PulseClient::readRecording(s, self->pending);
        size_t used = 0;
        while (self->pending.size() - used >= size_t(bufferFrames)) {
            self->deliver(self->pending.data() + used, bufferFrames);
            used += bufferFrames;
        }
        self->pending.erase(self->pending.begin(), self->pending.begin() + qsizetype(used));
    }

    void flush()
    {
        if (!pending.empty())
            deliver(pending.data(), int(pending.size()));
        pending.clear();
    }

    void deliver(const float *samples, int frames)
    {
        std::lock_guard lock(handlerMutex);
        if (handler)
            handler(samples, frames);
    }

    void report(SystemAudioEvent event, const QString &detail)
    {
        std::lock_guard lock(handlerMutex);
        if (events)
            events(event, detail);
    }

    // While opening, the failure is start()'s answer; afterwards, the one serverGone event.
    void fail(const SystemAudioError &error)
    {
        if (!running) {
            if (open == Open::pending) {
                openError = error;
                open = Open::failed;
            }
            client.signal();
            return;
        }
        if (ended)
            return;
        ended = true;
        dropStream();
        pending.clear();
        report(SystemAudioEvent::serverGone, error.description);
    }

    void dropStream() { PulseClient::dropStream(stream); }

    void teardown()
    {
        {
            std::lock_guard lock(handlerMutex);
            handler = nullptr;
            events = nullptr;
        }
        client.lock();
        dropStream();
        client.disconnect();
        client.unlock();
    }
};

PulseSystemAudioCapture::PulseSystemAudioCapture() = default;

PulseSystemAudioCapture::~PulseSystemAudioCapture()
{
    stop();
}

bool PulseSystemAudioCapture::start(Handler handler, EventHandler events, SystemAudioError *error)
{
    stop();
    auto session = std::make_unique<Session>();
    session->handler = std::move(handler);
    session->events = std::move(events);
    if (!session->connect(error) || !session->openDefault(error))
        return false;
    m_session = std::move(session);
    return true;
}

void PulseSystemAudioCapture::stop()
{
    if (!m_session)
        return;
    std::unique_ptr<Session> session = std::move(m_session);
    // Inside a handler call (its last owner let go there) the loop's thread can neither stop
    // itself nor take the handlers' mutex again: another thread ends the session after the call.
    if (session->client.inLoopThread()) {
        std::thread([s = session.release()] { delete s; }).detach();
        return;
    }
    // Waits at most for a handler call in progress, never for the server.
    session.reset();
}

bool PulseSystemAudioCapture::isAvailable()
{
    Session session;
    return session.connect(nullptr) && session.hasDefault();
}
