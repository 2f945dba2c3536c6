/*
 * Acts as the sound card behind the fake engines: it installs the engine factory, scripts formats,
 * errors and samples, and pushes fed audio into the running engine. Engines reach it only through
 * the link, which outlives it by shared ownership and hands out counted leases until it is cut.
 * Two mutexes split the state: m_mutex covers script and counters, m_holdMutex the holds, so the
 * script can be changed while engine calls are blocked. Destruction must release the holds before
 * it cuts the link.
 */
#include "support/FakeAudioInputs.h"

#include "support/FakeAudioInput.h"

#include <chrono>

FakeAudioInputsLink::Lease::Lease(FakeAudioInputsLink &link)
    : m_link(link)
{
    // Reading the card and counting the lease happen under one lock, so cut() either counts this
    // lease or this lease sees null.
    std::lock_guard lock(link.m_mutex);
    m_card = link.m_card;
    if (m_card)
        ++link.m_out;
}

FakeAudioInputsLink::Lease::~Lease()
{
    // A lease that got no card was never counted, so it must not lower the count.
    if (!m_card)
        return;
    {
        std::lock_guard lock(m_link.m_mutex);
        --m_link.m_out;
    }
    m_link.m_returned.notify_all();
}

void FakeAudioInputsLink::cut()
{
    std::unique_lock lock(m_mutex);
    // Cleared before the wait, or new leases could keep the count above zero. The wait gives up
    // after 30 seconds even if leases are still out.
    m_card = nullptr;
    m_returned.wait_for(lock, std::chrono::seconds(30), [this] { return m_out == 0; });
}

FakeAudioInputs::FakeAudioInputs()
    : m_self(std::make_shared<FakeAudioInputsLink>(this))
{
    // The factory captures the link and not this object, so a copy that outlives the card finds an
    // empty lease instead of a dead pointer. Serials then stay 0; with a live card they start at
    // 1.
    std::shared_ptr<FakeAudioInputsLink> self = m_self;
    AudioInput::setFactory([self]() -> std::unique_ptr<AudioInput> {
        int serial = 0;
        if (const FakeAudioInputsLink::Lease card(*self); card) {
            std::lock_guard lock(card->m_mutex);
            serial = ++card->m_created;
        }
        return std::make_unique<FakeAudioInput>(self, serial);
    });
}

FakeAudioInputs::~FakeAudioInputs()
{
    // Calls blocked in waitWhileHeld() keep their leases, so without these two releases cut()
    // would sit out its full time limit.
    releaseServer();
    releaseStops();
    AudioInput::setFactory(nullptr);
    m_self->cut();
}

void FakeAudioInputs::setFormat(AudioInputFormat format)
{
    std::lock_guard lock(m_mutex);
    m_format = format;
}

AudioInputFormat FakeAudioInputs::format() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

void FakeAudioInputs::failFormatReads(int n)
{
    // Replaces what is left of an earlier count; the reads of different engines draw on the same
    // number.
    std::lock_guard lock(m_mutex);
    m_failFormatReads = n;
}

void FakeAudioInputs::setFormatError(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    m_formatError = reason;
}

QString FakeAudioInputs::formatError() const
{
    std::lock_guard lock(m_mutex);
    return m_formatError;
}

void FakeAudioInputs::setStartError(const QString &error)
{
    std::lock_guard lock(m_mutex);
    m_startError = error;
}

int FakeAudioInputs::enginesCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_created;
}

int FakeAudioInputs::liveEngines() const
{
    std::lock_guard lock(m_mutex);
    return int(m_live.size());
}

int FakeAudioInputs::starts() const
{
    std::lock_guard lock(m_mutex);
    return m_starts;
}

int FakeAudioInputs::formatReads() const
{
    std::lock_guard lock(m_mutex);
    return m_formatReads;
}

FakeAudioInput *FakeAudioInputs::runningEngine() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

AudioInputFormat FakeAudioInputs::readFormat()
{
    std::lock_guard lock(m_mutex);
    // Failed reads count too: after failFormatReads(2), three reads give two invalid formats, then
    // the set one, and formatReads() grows by 3.
    ++m_formatReads;
    if (m_failFormatReads > 0) {
        --m_failFormatReads;
        return {};
    }
    return m_format;
}

QString FakeAudioInputs::startError() const
{
    std::lock_guard lock(m_mutex);
    return m_startError;
}

void FakeAudioInputs::engineStarted(FakeAudioInput *e)
{
    std::lock_guard lock(m_mutex);
    ++m_starts;
    m_running = e;
}

void FakeAudioInputs::engineStopped(FakeAudioInput *e)
{
    std::lock_guard lock(m_mutex);
    // Only the current engine clears the pointer: if a second engine has started, a late stop of
    // the first must leave the second in place.
    if (m_running == e)
        m_running = nullptr;
}

int FakeAudioInputs::feed(const std::vector<float> &interleaved, int channels)
{
    FakeAudioInput *engine = runningEngine();
    if (!engine)
        return 0;
    const int frames = engine->tapBufferFrames() > 0 ? engine->tapBufferFrames() : 4096;
    // Whole frames only: 5 samples in 2 channels make 2 frames and the last sample is left out.
    // The channel count must not be zero.
    const int totalFrames = int(interleaved.size()) / channels;
    int delivered = 0;
    for (int first = 0; first < totalFrames; first += frames) {
        AudioInputBuffer buffer;
        buffer.data = interleaved.data() + qsizetype(first) * channels;
        buffer.channelCount = channels;
        buffer.frameLength = std::min(frames, totalFrames - first);
        // Buffers refused because the engine has stopped or has no tap are not counted.
        if (engine->deliver(buffer))
            ++delivered;
    }
    return delivered;
}

bool FakeAudioInputs::feedBufferWithoutData()
{
    FakeAudioInput *engine = runningEngine();
    // A default-made buffer still has to pass the running and tap checks, so false means it never
    // reached a tap.
    return engine && engine->deliver(AudioInputBuffer{});
}

void FakeAudioInputs::engineCreated(FakeAudioInput *e)
{
    std::lock_guard lock(m_mutex);
    m_live.push_back(e);
}

void FakeAudioInputs::engineDestroyed(FakeAudioInput *e)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_live, e);
}

bool FakeAudioInputs::feedConstant(float value, int frames, int channels)
{
    FakeAudioInput *engine = runningEngine();
    if (!engine)
        return false;
    const std::vector<float> samples(size_t(frames) * size_t(channels), value);
    AudioInputBuffer buffer{samples.data(), channels, frames};
    return engine->deliver(buffer);
}

int FakeAudioInputs::fireConfigurationChange()
{
    std::vector<FakeAudioInput *> live;
    {
        std::lock_guard lock(m_mutex);
        // Handlers run on a copy with m_mutex free, so they do not block other threads that use
        // the card.
        live = m_live;
    }
    int fired = 0;
    for (FakeAudioInput *e : live)
        fired += e->fireConfigurationChange() ? 1 : 0;
    return fired;
}

void FakeAudioInputs::setHeld(bool &flag, bool held)
{
    {
        std::lock_guard lock(m_holdMutex);
        flag = held;
    }
    // Wakes all waiters, and each tests its own condition again: after releaseServer() a stop goes
    // on waiting if stops are still held.
    m_holdChanged.notify_all();
}

void FakeAudioInputs::holdServer()
{
    setHeld(m_holding, true);
}

void FakeAudioInputs::releaseServer()
{
    setHeld(m_holding, false);
}

void FakeAudioInputs::holdStops()
{
    setHeld(m_holdingStops, true);
}

void FakeAudioInputs::releaseStops()
{
    setHeld(m_holdingStops, false);
}

int FakeAudioInputs::callsWaiting() const
{
    std::lock_guard lock(m_holdMutex);
    return m_callsWaiting;
}

void FakeAudioInputs::waitWhileHeld(bool stopping)
{
    std::unique_lock lock(m_holdMutex);
    const auto held = [&] { return m_holding || (stopping && m_holdingStops); };
    if (!held())
        return;
    // Counted only when the call really blocks, so a test can poll callsWaiting() to learn that an
    // engine has reached the hold.
    ++m_callsWaiting;
    m_holdChanged.wait(lock, [&] { return !held(); });
    --m_callsWaiting;
}

void FakeAudioInputs::setSamplesAtStart(std::vector<float> samples)
{
    std::lock_guard lock(m_mutex);
    m_samplesAtStart = std::move(samples);
}

std::vector<float> FakeAudioInputs::samplesAtStart() const
{
    std::lock_guard lock(m_mutex);
    return m_samplesAtStart;
}

void FakeAudioInputs::setSamplesAtStop(std::vector<float> samples)
{
    std::lock_guard lock(m_mutex);
    m_samplesAtStop = std::move(samples);
}

std::vector<float> FakeAudioInputs::samplesAtStop() const
{
    std::lock_guard lock(m_mutex);
    return m_samplesAtStop;
}

void FakeAudioInputs::stoppedOnMainThread()
{
    std::lock_guard lock(m_mutex);
    ++m_stopsOnMainThread;
}

int FakeAudioInputs::stopsOnMainThread() const
{
    std::lock_guard lock(m_mutex);
    return m_stopsOnMainThread;
}
