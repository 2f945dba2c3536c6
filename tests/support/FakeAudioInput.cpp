/*
 * Plays an input engine whose behaviour comes from the test's sound card, reached through a lease
 * taken for each call that needs it. Starting asks the card for a failure, marks the engine
 * running, reports it to the card and pushes the waiting samples through the tap; stopping pushes
 * the late samples first and only then clears the running flag. The engine's own mutex guards its
 * log and settings, and is released before the tap or a handler runs.
 */
#include "support/FakeAudioInput.h"

#include "support/FakeAudioInputs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

FakeAudioInput::FakeAudioInput(std::shared_ptr<FakeAudioInputsLink> rig, int serial)
    : m_rig(std::move(rig))
    , m_serial(serial)
{
    if (const FakeAudioInputsLink::Lease card(*m_rig); card)
        card->engineCreated(this);
}

FakeAudioInput::~FakeAudioInput()
{
    // The lease spans both reports, so the card cannot end between them. An engine destroyed while
    // running is dropped here without the wait or the late samples of stop().
    if (const FakeAudioInputsLink::Lease card(*m_rig); card) {
        card->engineStopped(this);
        card->engineDestroyed(this);
    }
}

AudioInputFormat FakeAudioInput::inputFormat()
{
    const FakeAudioInputsLink::Lease card(*m_rig);
    // Waits before m_mutex is taken, so the test can still read calls() meanwhile; this call is
    // logged only once it is let go.
    if (card)
        card->waitWhileHeld();
    const AudioInputFormat format = card ? card->readFormat() : AudioInputFormat{};
    // A valid format leaves the reason empty, which clears an earlier error.
    const QString reason = !format.isValid() && card ? card->formatError() : QString();
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("inputFormat");
    m_lastError = reason;
    return format;
}

void FakeAudioInput::installTap(int bufferFrames, const AudioInputFormat &format, Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("installTap");
    m_bufferFrames = bufferFrames;
    m_tapFormat = format;
    m_tap = std::move(tap);
}

void FakeAudioInput::removeTap()
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("removeTap");
    m_tap = nullptr;
}

void FakeAudioInput::prepare()
{
    std::lock_guard lock(m_mutex);
    m_calls << QStringLiteral("prepare");
}

bool FakeAudioInput::start(QString *error)
{
    const FakeAudioInputsLink::Lease card(*m_rig);
    if (card)
        card->waitWhileHeld();
    // Read after the wait, so an error the test sets while the server is held still applies to
    // this start. With the card gone the start succeeds without samples.
    const QString failure = card ? card->startError() : QString();
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("start");
        m_lastError = failure;
        if (!failure.isEmpty()) {
            if (error)
                *error = failure;
            return false;
        }
        // Must be set before the samples go out below, since deliver() drops buffers while the
        // engine is not running.
        m_running = true;
    }
    if (!card)
        return true;
    card->engineStarted(this);
    deliverInBuffers(card->samplesAtStart());
    return true;
}

void FakeAudioInput::deliverInBuffers(const std::vector<float> &samples)
{
    // 4096 frames stand in when no positive tap size was given. With 10000 samples the tap gets
    // 4096, 4096 and 1808 frames, in mono.
    const int frames = tapBufferFrames() > 0 ? tapBufferFrames() : 4096;
    for (size_t first = 0; first < samples.size(); first += size_t(frames)) {
        const int length = int(std::min(samples.size() - first, size_t(frames)));
        deliver(AudioInputBuffer{samples.data() + first, 1, length});
    }
}

void FakeAudioInput::stop()
{
    const FakeAudioInputsLink::Lease card(*m_rig);
    // Stopping an idle engine skips the wait and the late samples, but is still logged.
    if (card && isRunning()) {
        if (QThread::currentThread() == qApp->thread())
            card->stoppedOnMainThread();
        card->waitWhileHeld(true);
        // Sent while m_running is still true; after the flag is cleared the tap would receive none
        // of them.
        deliverInBuffers(card->samplesAtStop());
    }
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("stop");
        m_running = false;
    }
    if (card)
        card->engineStopped(this);
}

bool FakeAudioInput::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

QStringList FakeAudioInput::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int FakeAudioInput::tapBufferFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_bufferFrames;
}

AudioInputFormat FakeAudioInput::tapFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_tapFormat;
}

bool FakeAudioInput::hasTap() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_tap);
}

bool FakeAudioInput::deliver(const AudioInputBuffer &buffer)
{
    Tap tap;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || !m_tap)
            return false;
        // The tap is copied so that it runs without m_mutex, which is not recursive: a tap that
        // calls removeTap() or isRunning() would otherwise lock up.
        tap = m_tap;
    }
    tap(buffer);
    return true;
}

void FakeAudioInput::setConfigurationChangeHandler(ConfigurationChange handler)
{
    std::lock_guard lock(m_mutex);
    m_calls << (handler ? QStringLiteral("setConfigurationChangeHandler") : QStringLiteral("clearConfigurationChangeHandler"));
    m_configurationChange = std::move(handler);
}

bool FakeAudioInput::fireConfigurationChange()
{
    ConfigurationChange handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied for the same reason as the tap: the handler may call back into this engine.
        handler = m_configurationChange;
    }
    if (!handler)
        return false;
    handler();
    return true;
}

bool FakeAudioInput::loseSource(const QString &reason)
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the handler runs, so the handler finds the reason in lastError().
        m_lastError = reason;
    }
    return fireConfigurationChange();
}

QString FakeAudioInput::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}
