/*
 * Imitates system audio capture with streams that deliver only what a test feeds them. The factory
 * gives each new stream the same shared State, where a successful start() stores the stream as the
 * running one along with its handlers; the feed and event methods call those handlers on the
 * test's thread. The State also holds the scripted failures, the call log and the gate that can
 * block starts, all under one mutex.
 */
#include "support/FakeSystemAudioCapture.h"

class FakeSystemAudioCapture::Stream : public SystemAudioCapture {
public:
    explicit Stream(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    // Logs a "stop" only if this stream is still the running one, so destroying a stopped stream
    // adds nothing.
    ~Stream() override { stop(); }

    bool start(Handler handler, EventHandler events, SystemAudioError *error) override
    {
        std::unique_lock lock(m_state->mutex);
        if (m_state->holdingStarts) {
            ++m_state->startsWaiting;
            // Waiting releases the mutex, so a test can meanwhile see the blocked start through
            // startsWaiting() and let it go. The "start" entry is logged only after the release.
            m_state->startsReleased.wait(lock, [this] { return !m_state->holdingStarts; });
            --m_state->startsWaiting;
        }
        m_state->calls << QStringLiteral("start");
        if (m_state->startError || m_state->serverDown) {
            // A server that is down takes precedence over a scripted start error.
            if (error)
                *error = m_state->serverDown ? serverDownError() : *m_state->startError;
            return false;
        }
        m_state->running = this;
        m_state->handler = std::move(handler);
        m_state->events = std::move(events);
        return true;
    }

    void stop() override
    {
        std::lock_guard lock(m_state->mutex);
        // Only the stream that started last may clear the shared handlers; without this check, an
        // older stream being destroyed would cut off its successor. It also makes a repeated stop,
        // or one after serverGone(), do nothing.
        if (m_state->running != this)
            return;
        m_state->calls << QStringLiteral("stop");
        m_state->running = nullptr;
        m_state->handler = nullptr;
        m_state->events = nullptr;
    }

    bool isAvailable() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->calls << QStringLiteral("isAvailable");
        return m_state->available && !m_state->serverDown;
    }

private:
    std::shared_ptr<State> m_state;
};

FakeSystemAudioCapture::FakeSystemAudioCapture()
{
    // Captured by value so that the factory and its streams do not depend on this object's
    // lifetime.
    std::shared_ptr<State> state = m_state;
    SystemAudioCapture::setFactory([state]() -> std::unique_ptr<SystemAudioCapture> {
        {
            std::lock_guard lock(state->mutex);
            ++state->created;
        }
        return std::make_unique<Stream>(state);
    });
}

FakeSystemAudioCapture::~FakeSystemAudioCapture()
{
    // A start still held would otherwise wait forever, as nobody could release it after this
    // object is gone.
    releaseStarts();
    SystemAudioCapture::setFactory(nullptr);
}

void FakeSystemAudioCapture::holdStarts()
{
    std::lock_guard lock(m_state->mutex);
    m_state->holdingStarts = true;
}

void FakeSystemAudioCapture::releaseStarts()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holdingStarts = false;
    }
    m_state->startsReleased.notify_all();
}

int FakeSystemAudioCapture::startsWaiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->startsWaiting;
}

void FakeSystemAudioCapture::setStartError(std::optional<SystemAudioError> error)
{
    std::lock_guard lock(m_state->mutex);
    m_state->startError = std::move(error);
}

void FakeSystemAudioCapture::setAvailable(bool available)
{
    std::lock_guard lock(m_state->mutex);
    m_state->available = available;
}

QStringList FakeSystemAudioCapture::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

int FakeSystemAudioCapture::streamsCreated() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->created;
}

bool FakeSystemAudioCapture::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running != nullptr;
}

bool FakeSystemAudioCapture::feedBuffer(const std::vector<float> &samples)
{
    SystemAudioCapture::Handler handler;
    {
        std::lock_guard lock(m_state->mutex);
        // Copied under the lock and called outside it, so the handler may stop the stream, which
        // takes the same mutex. The copy also stays valid if the stream is stopped during the
        // call.
        handler = m_state->handler;
    }
    if (!handler)
        return false;
    // The samples belong to the caller's vector, so the pointer is good only while that vector
    // lives.
    handler(samples.data(), int(samples.size()));
    return true;
}

bool FakeSystemAudioCapture::feedConstant(float value, int frames)
{
    return feedBuffer(std::vector<float>(size_t(frames), value));
}

bool FakeSystemAudioCapture::changeDefault(const QString &output)
{
    SystemAudioCapture::EventHandler events;
    {
        std::lock_guard lock(m_state->mutex);
        events = m_state->events;
    }
    if (!events)
        return false;
    // The stream stays running with its handlers in place, unlike in serverGone().
    events(SystemAudioEvent::defaultChanged, output);
    return true;
}

bool FakeSystemAudioCapture::serverGone(const QString &reason)
{
    SystemAudioCapture::EventHandler events;
    {
        std::lock_guard lock(m_state->mutex);
        // Set even when no stream is running and the result is false: starts fail and
        // isAvailable() answers false until serverBack().
        m_state->serverDown = true;
        events = std::move(m_state->events);
        m_state->events = nullptr;
        m_state->handler = nullptr;
        // Clearing the running stream before the event goes out means a stop() called in response
        // is not logged.
        m_state->running = nullptr;
    }
    if (!events)
        return false;
    events(SystemAudioEvent::serverGone, reason);
    return true;
}

void FakeSystemAudioCapture::serverBack()
{
    std::lock_guard lock(m_state->mutex);
    // Only lets new starts succeed again; the stream that was cut off has to be started anew.
    m_state->serverDown = false;
}
