#pragma once

#include <pulse/pulseaudio.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// One client of the sound server: a threaded main loop of its own (named after its job) and a
// context on it, made anew at every connect, so a server that went away and came back is reached
// again. Waits on the server are bounded (timeoutMs). Everything but construction, destruction and
// lock() runs with the loop's lock held: on the loop's thread (its callbacks hold it already) or
// between lock() and unlock().
class PulseClient {
    template <typename R, typename A, typename B, typename C, typename D> static C thirdParameter(R (*)(A, B, C, D));

public:
    static constexpr int timeoutMs = 3000;

    // The sample description pa_stream_new takes, named after what it is here.
    using SampleFormat = std::remove_const_t<std::remove_pointer_t<decltype(thirdParameter(&pa_stream_new))>>;

    // Runs fn on the loop's thread after a delay; the loop's lock is held while it is used.
    class Timer {
    public:
        explicit Timer(PulseClient &client) : m_client(client) {}
        ~Timer();
        Timer(const Timer &) = delete;
        Timer &operator=(const Timer &) = delete;

        // Replaces any earlier start.
        void start(int ms, std::function<void()> fn);
        void stop();

    private:
        PulseClient &m_client;
        pa_time_event *m_event = nullptr;
        std::function<void()> m_fn;
    };

    // A source of the server as it described it.
    struct Source {
        std::string name;
        double sampleRate = 0;
        int channelCount = 0;
        bool monitor = false; // the monitor of an output
    };

    explicit PulseClient(const char *threadName);
    // Not on the loop's thread.
    ~PulseClient();
    PulseClient(const PulseClient &) = delete;
    PulseClient &operator=(const PulseClient &) = delete;

    bool isValid() const { return m_loop != nullptr; }
    bool inLoopThread() const;
    void lock();
    void unlock();
    pa_threaded_mainloop *loop() const { return m_loop; }
    // The current context; null before the first connect and after a failed one.
    pa_context *context() const { return m_context; }
    bool isReady() const;

    // Connects a new context in place of any earlier one and returns at once. `settled` runs on the
    // loop's thread with 0 once the context is ready, or with the error code when it fails or the
    // server has not answered within timeoutMs. `lost` runs there, once, when a ready context fails.
    void connectAsync(std::function<void(int error)> settled, std::function<void(int error)> lost = {});
    // A ready context: the current one, or a new one the call waits for (bounded); `lost` as for
    // connectAsync(), kept only for a new one. Not on the loop's thread. 0, or the server's error
    // code (PA_ERR_TIMEOUT when it did not answer in time).
    int connect(std::function<void(int error)> lost = {});
    // Runs the loop until done() holds or timeoutMs passed (not on the loop's thread); whether it holds.
    bool waitFor(const std::function<bool()> &done, int ms = timeoutMs);
    // Waits until `op` has answered (its callback makes answered() true and signals) or ended; one
    // still running when the time is up is cancelled. Takes over the reference to `op`; false when
    // there was no operation or no answer in time.
    bool waitForOperation(pa_operation *op, const std::function<bool()> &answered, int ms = timeoutMs);
    // Wakes waitFor() to look at its condition again.
    void signal();
    // Drops the context; neither of connectAsync()'s callbacks runs after it.
    void disconnect();

    // The server's default source as it is now, asked on a ready context (connecting first when
    // there is none); not on the loop's thread. Nothing, with the reason, when the server does not
    // answer or names no source.
    std::optional<Source> defaultSource(QString *reason);

    // A recording of `source` on the ready context in 32-bit float, in fragments of `fragmentBytes`,
    // with its callbacks set; null when the server refused it (pa_context_errno says why). Not moved
    // by the server: a source that goes away fails the stream and its owner chooses what comes next.
    pa_stream *openRecording(const char *name, const SampleFormat &format, const char *source, uint32_t fragmentBytes,
                             pa_stream_notify_cb_t onState, pa_stream_request_cb_t onRead, void *userdata);
    // Appends the float samples a recording has handed over to `out` (a hole of lost data adds
    // none); the number of bytes taken from the stream, holes included.
    static size_t readRecording(pa_stream *stream, std::vector<float> &out);
    // Lets go of a stream: its callbacks are cleared first, so none runs on a stream being dropped.
    static void dropStream(pa_stream *&stream);

    // "The sound server is not available (<libpulse's reason>)."
    static QString serverReason(int code);
    // Whether a reason is one of serverReason's.
    static bool isServerReason(const QString &reason);
    static QString noInputReason();

private:
    static void onContextState(pa_context *context, void *userdata);
    void settle(int error);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::function<void(int)> m_settled;
    std::function<void(int)> m_lost;
    Timer m_connectTimer{*this};
};
