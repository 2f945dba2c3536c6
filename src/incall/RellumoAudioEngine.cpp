/*
 * Captures the microphone and the system's sound, turns both into 16 kHz mono 16-bit audio and
 * cuts it into segments for the delegate. Audio callbacks judge loudness and post bytes to the
 * buffer queue, where a timed pass cuts them; a side then stays locked until
 * markTranscriptionComplete or a time-out. m_audioMutex guards the inputs and the capture
 * generation, m_lock the speech and lock state, and the sample buffers are touched only on the
 * buffer queue. Lost sides are restarted on the start queue, and a changed generation tells late
 * work that its capture has ended.
 */
#include "incall/RellumoAudioEngine.h"

#include "core/Logger.h"
#include "incall/RLMicConverter.h"
#include "platform/AudioInput.h"
#include "platform/SystemAudioCapture.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
constexpr int micTapFrames = 4096;
// Seconds between segmentation passes, so a segment that is ready waits up to about this long
// before it is cut.
constexpr double segmentationInterval = 0.3;
constexpr double healthInterval = 3.0;
// Checked every healthInterval, so a side that falls silent is noticed between 5 and about 8
// seconds after its last buffer.
constexpr double healthLimit = 5.0;
// The pause before the first attempt after a device change or a lost server; the health check
// passes 0 instead, having waited long enough already.
constexpr double reconnectDelay = 0.5;
constexpr double reconnectRetry = 2.0;
constexpr float systemFloor = 0.003f;
constexpr float adaptiveFactor = 0.4f;
constexpr float adaptiveMinimum = 0.005f;
constexpr double micSpeechLongCut = 4.0;
constexpr double micIntervalCut = 5.0;
constexpr double systemIntervalCut = 4.0;
// Counted in microphone buffers: 250 of 4096 frames at 48 kHz are about 21 s.
constexpr int debugLineEvery = 250;

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("Mic"), level, message);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString seconds(qsizetype bytes)
{
    // 16000 samples of 2 bytes make 32000 bytes a second, so 16000 bytes read "0.5".
    return QString::number(double(bytes) / 32000.0, 'f', 1);
}

QString sideName(RLAudioChannel channel)
{
    return channel == RLAudioChannel::microphone ? QStringLiteral("Mic") : QStringLiteral("System");
}

// Stops an input the engine no longer keeps: nothing of it calls back into the engine afterwards.
void letGo(std::unique_ptr<AudioInput> input)
{
    // Null when the side was not running or somebody else has already taken it.
    if (!input)
        return;
    // The handler goes first, so that nothing the shutdown causes can be taken for a device change
    // and begin a reconnection.
    input->setConfigurationChangeHandler(nullptr);
    input->removeTap();
    input->stop();
}
} // namespace

RellumoAudioEngine::RellumoAudioEngine() = default;

// Callbacks hold only weak pointers, which can no longer be locked here, so one that arrives late
// does nothing. Both sides are moved out under the mutex and stopped after it is released, as in
// stopCapture.
RellumoAudioEngine::~RellumoAudioEngine()
{
    if (m_segmentationTimer)
        m_segmentationTimer->invalidate();
    std::unique_ptr<AudioInput> mic;
    std::unique_ptr<SystemAudioCapture> system;
    {
        std::lock_guard lock(m_audioMutex);
        mic = takeMicrophone();
        system = std::move(m_systemStream);
    }
    if (system)
        system->stop();
    letGo(std::move(mic));
}

void RellumoAudioEngine::setDelegate(std::weak_ptr<RLAudioEngineDelegate> delegate)
{
    // Held weakly: the engine does not keep its delegate alive, and each use locks it anew and
    // copes with its being gone.
    m_delegate = std::move(delegate);
}

double RellumoAudioEngine::now() const
{
    return Scheduler::shared().uptime();
}

// MARK: - Starting and stopping

void RellumoAudioEngine::startCapture(StartCompletion completion)
{
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    // Opening the inputs can wait on the sound server, so it happens on the start queue and the
    // caller is answered on the main queue. If the engine is destroyed first, the completion may
    // never be called.
    m_startQueue.async([weak, completion] {
        auto fail = [completion](const ServiceError &e) {
            Dispatch::main([completion, e] {
                if (completion)
                    completion(e);
            });
        };
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        // A second start while capturing succeeds without touching the running sides or their
        // buffers.
        if (self->m_isCapturing) {
            Dispatch::main([completion] {
                if (completion)
                    completion(std::nullopt);
            });
            return;
        }
        // Waits until the buffers are empty before either side opens, so audio left from an
        // earlier capture cannot end up in the first segment of this one.
        self->m_bufferQueue.sync([&self] {
            self->m_micAudioBuffer.clear();
            self->m_systemAudioBuffer.clear();
            self->m_systemSwitchCut.clear();
            self->m_micHasSpeech = false;
            self->m_systemHasSpeech = false;
            self->m_systemSwitchCutHasSpeech = false;
        });
        quint64 generation = 0;
        {
            // Read once, before either side starts. A stopCapture during the slow starts raises
            // the number, and each start compares it before keeping its input.
            std::lock_guard lock(self->m_audioMutex);
            generation = self->m_captureGeneration;
        }
        if (auto e = self->startMicrophoneCapture(generation))
            return fail(*e);
        if (auto e = self->startSystemAudioCapture(generation)) {
            // Both sides run or neither does: the microphone is already open at this point and has
            // to be let go.
            self->releaseMicrophone();
            return fail(*e);
        }
        // Sent here because startSystemAudioCapture does not announce itself, unlike the
        // microphone's start; reconnect does the same for the system side.
        self->notifyStart(RLAudioChannel::system);
        Dispatch::main([weak, completion] {
            std::shared_ptr<RellumoAudioEngine> self = weak.lock();
            if (!self)
                return;
            // Health ticks and reconnections return at once until this is set, so they cannot
            // interfere with a start that is still under way.
            self->m_isCapturing = true;
            if (self->m_segmentationTimer)
                self->m_segmentationTimer->invalidate();
            self->m_segmentationTimer = Scheduler::shared().every(segmentationInterval, [weak] {
                if (auto s = weak.lock())
                    s->processBufferedAudio();
            });
            if (completion)
                completion(std::nullopt);
        });
    });
}

// Replaces the microphone input with a new one; used for the first start and for reconnections.
// The new input is kept only if generation is still current once it runs. Returns the error, or
// nothing on success, and announces the start to the delegate itself.
std::optional<ServiceError> RellumoAudioEngine::startMicrophoneCapture(quint64 generation)
{
    std::unique_ptr<AudioInput> old;
    {
        // Only the move happens under the mutex. The input's configuration handler takes the same
        // mutex, so the old input is shut down after it is released.
        std::lock_guard lock(m_audioMutex);
        old = std::move(m_micAudioEngine);
    }
    letGo(std::move(old));

    std::unique_ptr<AudioInput> input = AudioInput::create();
    const AudioInputFormat format = input->inputFormat();
    log(LogLevel::info, QStringLiteral("🎤 Starting mic capture: %1Hz, %2ch")
                            .arg(QString::number(format.sampleRate, 'f', 1))
                            .arg(format.channelCount));
    if (!format.isValid() && !input->lastError().isEmpty()) {
        // No sound server or no input at all: its reason says more than an empty format.
        return ServiceError{QStringLiteral("AudioInput"), 0, input->lastError()};
    }
    // Also refuses a NaN rate, since no comparison with NaN is true.
    if (!(format.sampleRate > 0) || format.channelCount == 0) {
        const QString description = QStringLiteral("%1 ch, %2 Hz, Float32").arg(format.channelCount).arg(format.sampleRate);
        return ServiceError{QStringLiteral("Rellumo"), 1, QStringLiteral("Invalid mic format: ") + description};
    }
    // Shared with the tap below, which keeps the converter alive for as long as the tap exists. A
    // new one for each start means no leftover samples from the old device and the right rate for
    // the new one.
    std::shared_ptr<RLMicConverter> converter = RLMicConverter::create(format.sampleRate, format.channelCount);
    if (!converter)
        return ServiceError{QStringLiteral("Rellumo"), 1, QStringLiteral("Could not create output format")};

    {
        // Silence is counted from this start, not from the old input's last buffer. It also lets
        // the health check catch an input that starts but delivers nothing.
        std::lock_guard lock(m_lock);
        m_lastMicBufferTime = now();
    }
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    input->installTap(micTapFrames, format, [weak, converter](const AudioInputBuffer &buffer) {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        {
            // Stamped for every buffer, however quiet: the health check looks for missing buffers,
            // not for missing speech.
            std::lock_guard lock(self->m_lock);
            self->m_lastMicBufferTime = self->now();
        }
        self->processMicrophoneAudio(buffer, *converter);
    });
    input->prepare();
    QString reason;
    if (!input->start(&reason)) {
        input->removeTap();
        return ServiceError{QStringLiteral("AudioInput"), 0, reason};
    }
    // Set only after a successful start, so an input that failed to open cannot trigger a
    // reconnection of its own.
    input->setConfigurationChangeHandler([weak] {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        log(LogLevel::warning, QStringLiteral("⚠️ Audio config changed (another app may have taken the mic)"));
        self->handleMicConfigChange();
    });
    {
        std::unique_lock lock(m_audioMutex);
        if (m_captureGeneration != generation) {
            // Stopped while this input started: it must not outlive the capture.
            lock.unlock();
            letGo(std::move(input));
            return ServiceError{QStringLiteral("Rellumo"), 3, QStringLiteral("Capture stopped")};
        }
        // The input and its health timer are swapped in the same locked step as the generation
        // check, so a stop either comes first and is seen above, or comes later and finds both to
        // take.
        m_micAudioEngine = std::move(input);
        if (m_micHealthTimer)
            m_micHealthTimer->invalidate();
        // One timer serves both sides: healthTick checks the system stream as well.
        m_micHealthTimer = Scheduler::shared().every(healthInterval, [weak] {
            if (auto s = weak.lock())
                s->healthTick();
        });
    }
    notifyStart(RLAudioChannel::microphone);
    return std::nullopt;
}

// Opens a system stream under a new id and keeps it if generation is still current. Returns the
// error, or nothing on success; telling the delegate is left to the caller.
std::optional<ServiceError> RellumoAudioEngine::startSystemAudioCapture(quint64 generation)
{
    std::unique_ptr<SystemAudioCapture> stream = SystemAudioCapture::create();
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    quint64 id = 0;
    {
        std::lock_guard lock(m_audioMutex);
        // Events carry the id of their stream, so news from a stream that has since been replaced
        // can be recognised and ignored in handleSystemAudioLost.
        id = ++m_systemStreamId;
    }
    {
        std::lock_guard lock(m_lock);
        m_lastSystemBufferTime = now();
    }
    SystemAudioError error;
    const bool started = stream->start(
        [weak](const float *samples, int frames) {
            if (auto self = weak.lock())
                self->processSystemAudio(samples, frames);
        },
        [weak, id](SystemAudioEvent event, const QString &detail) {
            if (auto self = weak.lock())
                self->handleSystemAudioEvent(id, event, detail);
        },
        &error);
    // The stream is local until it is stored below, so a failed start leaves m_systemStream as it
    // was.
    if (!started)
        return ServiceError{error.domain, error.code, error.description};
    {
        std::lock_guard lock(m_audioMutex);
        if (m_captureGeneration != generation)
            return ServiceError{QStringLiteral("Rellumo"), 3, QStringLiteral("Capture stopped")};
        m_systemStream = std::move(stream);
    }
    {
        // Stamped again because the start may have taken long, and that wait must not count as
        // silence.
        std::lock_guard lock(m_lock);
        m_lastSystemBufferTime = now();
    }
    return std::nullopt;
}

// Call with m_audioMutex held. The health timer goes together with the input, and with it the
// checks of the system side. The caller receives the input still running and must pass it to letGo
// after releasing the mutex.
std::unique_ptr<AudioInput> RellumoAudioEngine::takeMicrophone()
{
    if (m_micHealthTimer)
        m_micHealthTimer->invalidate();
    m_micHealthTimer.reset();
    return std::move(m_micAudioEngine);
}

void RellumoAudioEngine::releaseMicrophone()
{
    std::unique_ptr<AudioInput> mic;
    {
        std::lock_guard lock(m_audioMutex);
        mic = takeMicrophone();
    }
    letGo(std::move(mic));
}

// Can be called from any queue: the delegate is looked up and told on the main queue, and nothing
// happens if the engine or the delegate is gone by then.
void RellumoAudioEngine::notifyStart(RLAudioChannel channel)
{
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    Dispatch::main([weak, channel] {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        if (auto d = self->m_delegate.lock())
            d->audioEngineDidStartCapture(self.get(), channel);
    });
}

void RellumoAudioEngine::stopCapture()
{
    // No new timed passes from here on; the last one is requested below, after both sides have
    // been stopped.
    if (m_segmentationTimer)
        m_segmentationTimer->invalidate();
    m_segmentationTimer.reset();
    // The capture ends in the same step as both sides are taken: a side a reconnection is starting
    // meanwhile sees the stop and is let go, not kept running after it.
    std::unique_ptr<AudioInput> mic;
    std::unique_ptr<SystemAudioCapture> system;
    {
        std::lock_guard lock(m_audioMutex);
        // Turns starts, scheduled reconnections and answers that still carry the old number into
        // no-ops.
        ++m_captureGeneration;
        mic = takeMicrophone();
        system = std::move(m_systemStream);
    }
    letGo(std::move(mic));
    if (system)
        system->stop();
    // A last pass over what is buffered, by the usual rules: a side that is locked or holds less
    // than minBufferSize sends nothing. deliverSegment does not look at m_isCapturing, so a
    // segment cut here still reaches the delegate.
    processBufferedAudio();
    m_isCapturing = false;
    // Ending the outages also cancels their pending notices, so the user is not told of a lost
    // side after the capture was stopped.
    endOutage(RLAudioChannel::microphone);
    endOutage(RLAudioChannel::system);
}

// Clears the speech state and opens both sides again. The sample buffers are not touched, since
// they belong to the buffer queue; startCapture empties them there.
void RellumoAudioEngine::resetState()
{
    std::lock_guard lock(m_lock);
    m_micSpeechActive = false;
    m_micSilenceFrames = 0;
    m_systemSpeechActive = false;
    m_systemSilenceFrameCount = 0;
    m_systemEnergyHistory.clear();
    m_isMicTranscribing = false;
    m_isSystemTranscribing = false;
    m_micTranscribeStartTime.reset();
    m_systemTranscribeStartTime.reset();
    m_lastMicSegmentTime.reset();
    // With no time stored, the health check skips the side until a start or a buffer sets one
    // again.
    m_lastMicBufferTime.reset();
    m_lastSystemBufferTime.reset();
    m_debugMicFrameCount = 0;
    m_micOutage.count = 0;
    m_systemOutage.count = 0;
}

bool RellumoAudioEngine::isSystemAudioAvailable()
{
    // Asks a temporary capture object that is never started, so a running stream is not disturbed.
    return SystemAudioCapture::create()->isAvailable();
}

QString RellumoAudioEngine::cannotHearNotice(const QString &reason)
{
    return QStringLiteral("⚠️ Can't hear the other side: ") + reason;
}

QString RellumoAudioEngine::microphoneLostNotice(const QString &reason)
{
    return QStringLiteral("⚠️ Can't hear your microphone: ") + reason;
}

// MARK: - Microphone

void RellumoAudioEngine::processMicrophoneAudio(const AudioInputBuffer &buffer, RLMicConverter &converter)
{
    // Runs inside the input's tap. It measures the level, updates the speech state, converts the
    // buffer and posts the bytes together with their speech mark.
    if (!buffer.data || buffer.frameLength <= 0)
        return;
    // Used as the step between frames in rms, so it must be at least 1; with 0 the same sample
    // would be read over and over.
    const int channels = std::max(1, buffer.channelCount);
    // The level comes from the first channel of the interleaved data alone, although the
    // conversion mixes all channels.
    const float level = rms(buffer.data, buffer.frameLength, channels);
    QString debugLine;
    bool speechStarted = false;
    const bool speech = level > m_config.micVADThreshold;
    {
        std::lock_guard lock(m_lock);
        ++m_debugMicFrameCount;
        // The text is built under the lock, where the values agree with each other, and logged
        // after the lock is released.
        if (m_debugMicFrameCount % debugLineEvery == 0)
            debugLine = QStringLiteral("RMS=%1 speech=%2 silence=%3 transcribing=%4")
                            .arg(QString::number(level, 'f', 5), boolText(m_micSpeechActive))
                            .arg(m_micSilenceFrames)
                            .arg(boolText(m_isMicTranscribing));
        if (speech) {
            // One loud buffer is enough to begin speech and to undo the whole count of quiet ones;
            // ending it takes more than maxSilenceFrames quiet buffers in a row.
            m_micSilenceFrames = 0;
            if (!m_micSpeechActive) {
                m_micSpeechActive = true;
                m_micSpeechStartTime = now();
                speechStarted = true;
            }
        } else {
            ++m_micSilenceFrames;
        }
    }
    if (!debugLine.isEmpty())
        log(LogLevel::debug, debugLine);
    if (speechStarted)
        log(LogLevel::info, QStringLiteral("🎤 Speech detected (RMS=%1)").arg(QString::number(level, 'f', 4)));

    // Too short to yield a sample: 2 frames at 48 kHz make 0.67, which rounds down to 0.
    if (converter.outputCapacity(buffer.frameLength) <= 0)
        return;
    QByteArray converted = converter.convert(buffer.data, buffer.frameLength);
    // The mark travels with its bytes, so the buffer queue learns whether the audio it holds
    // contains speech, whatever the live state has become since.
    if (!converted.isEmpty())
        appendAudio(RLAudioChannel::microphone, std::move(converted), speech);

    std::lock_guard lock(m_lock);
    // With a limit of 40, the 41st quiet buffer in a row ends the speech. m_micSilenceStartTime is
    // therefore the moment the silence was recognised, not the moment it began.
    if (m_micSpeechActive && m_micSilenceFrames > m_config.maxSilenceFrames) {
        m_micSpeechActive = false;
        m_micSilenceStartTime = now();
    }
}

// Begins an outage for the microphone without taking the input away: startMicrophoneCapture lets
// the old one go when the first attempt runs.
void RellumoAudioEngine::handleMicConfigChange()
{
    // One reconnection at a time: the one under way picks up whatever changed meanwhile.
    if (!m_isCapturing || m_micOutage.reconnecting)
        return;
    log(LogLevel::info, QStringLiteral("🔄 Reconnecting microphone after config change..."));
    QString reason;
    {
        // The input is read under the mutex because a start on the other queue may be replacing
        // it. An empty reason is given a default text in beginOutage.
        std::lock_guard lock(m_audioMutex);
        if (m_micAudioEngine)
            reason = m_micAudioEngine->lastError();
    }
    beginOutage(RLAudioChannel::microphone, reason, reconnectDelay);
}

// Marks the side as reconnecting, arms the notice for the user and makes or schedules the first
// attempt. The callers check that the side is not already reconnecting, as a second call would
// reset the count and add another chain of attempts.
void RellumoAudioEngine::beginOutage(RLAudioChannel channel, const QString &reason, double delay)
{
    Outage &o = outage(channel);
    o.reconnecting = true;
    o.count = 0;
    o.reason = reason.isEmpty() ? QStringLiteral("the audio device changed") : reason;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_audioMutex);
        generation = m_captureGeneration;
    }
    // The user hears of a side that stays away within a few seconds, not once the attempts run
    // out; a side back at its first attempt (a new default device) is not worth a word.
    if (o.notice)
        o.notice->invalidate();
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    o.notice = Scheduler::shared().after(lostNoticeDelay, [weak, channel] {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self || !self->m_isCapturing || !self->outage(channel).reconnecting)
            return;
        // Read when the notice fires, so it gives the reason of the latest failed attempt instead
        // of the one that began the outage.
        const QString why = self->outage(channel).reason;
        if (auto d = self->m_delegate.lock()) {
            if (channel == RLAudioChannel::microphone)
                d->audioEngineDidLoseMicrophone(self.get(), why);
            else
                d->audioEngineDidLoseSystemAudio(self.get(), why);
        }
    });
    // The health check passes 0, having already seen more than 5 seconds without sound, and the
    // first attempt is made right away.
    if (delay <= 0) {
        reconnect(channel);
        return;
    }
    scheduleReconnection(channel, delay, generation);
}

void RellumoAudioEngine::scheduleReconnection(RLAudioChannel channel, double delay, quint64 generation)
{
    // A capture stopped and started again meanwhile has reconnections of its own.
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    Scheduler::shared().after(delay, [weak, channel, generation] {
        std::shared_ptr<RellumoAudioEngine> s = weak.lock();
        if (!s)
            return;
        {
            // The mutex is released before reconnect is called, which takes it again through
            // startAgain.
            std::lock_guard lock(s->m_audioMutex);
            if (s->m_captureGeneration != generation)
                return;
        }
        s->reconnect(channel);
    });
}

// Makes one attempt, and on failure schedules the next, until the side is back or the capture
// ends. After a device change the first attempt comes at 0.5 s; later ones follow 2 s after each
// failure until reconnectLimit is reached, then slowRetry after each.
void RellumoAudioEngine::reconnect(RLAudioChannel channel)
{
    Outage &o = outage(channel);
    // The outage may have ended, or the capture stopped, while this attempt was waiting.
    if (!m_isCapturing || !o.reconnecting)
        return;
    const bool mic = channel == RLAudioChannel::microphone;
    const int attempt = ++o.count;
    // Past the limit the side is still tried, more slowly, so it comes back with the server.
    if (attempt == reconnectLimit)
        log(LogLevel::error, QStringLiteral("❌ Too many %1 reconnections (%2). Trying every %3 s from now on.")
                                 .arg(mic ? QStringLiteral("mic") : QStringLiteral("system audio"))
                                 .arg(attempt)
                                 .arg(slowRetry));
    // Both starts have the same signature, so the side only decides which member function is
    // passed on.
    startAgain(mic ? &RellumoAudioEngine::startMicrophoneCapture : &RellumoAudioEngine::startSystemAudioCapture,
        [channel, attempt](RellumoAudioEngine &self, quint64 generation, const std::optional<ServiceError> &error) {
            const bool mic = channel == RLAudioChannel::microphone;
            if (!error) {
                // Ended first, which cancels the notice: a side back before lostNoticeDelay is up
                // goes unmentioned.
                self.endOutage(channel);
                log(LogLevel::info, mic ? QStringLiteral("✅ Microphone reconnected (attempt %1)").arg(attempt)
                                        : QStringLiteral("✅ System audio reconnected (attempt %1)").arg(attempt));
                // A microphone start tells the delegate itself.
                if (!mic) {
                    if (auto d = self.m_delegate.lock())
                        d->audioEngineDidStartCapture(&self, RLAudioChannel::system);
                }
                return;
            }
            log(LogLevel::error, (mic ? QStringLiteral("❌ Mic reconnection failed: ") : QStringLiteral("❌ System audio reconnection failed: "))
                                     + error->description);
            // Kept for the pending notice, which reads it when it fires.
            self.outage(channel).reason = error->description;
            // The count is compared with the limit again, so from the attempt that reaches it
            // onwards the slower pace applies.
            self.scheduleReconnection(channel, attempt >= reconnectLimit ? slowRetry : reconnectRetry, generation);
        });
}

// Harmless for a side without an outage, which is how stopCapture uses it. An attempt still
// scheduled is not cancelled; it finds reconnecting false and returns.
void RellumoAudioEngine::endOutage(RLAudioChannel channel)
{
    Outage &o = outage(channel);
    o.reconnecting = false;
    o.count = 0;
    if (o.notice)
        o.notice->invalidate();
    o.notice.reset();
}

// Runs the given start on the start queue with the generation read now, then hands its result to
// answered on the main queue. If the capture has ended by then, answered is not called and the
// chain of attempts stops.
void RellumoAudioEngine::startAgain(std::optional<ServiceError> (RellumoAudioEngine::*start)(quint64),
    std::function<void(RellumoAudioEngine &, quint64, const std::optional<ServiceError> &)> answered)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_audioMutex);
        generation = m_captureGeneration;
    }
    // Starting a side waits on the sound server: on the start queue, answered on the main queue
    // unless the capture stopped or started again meanwhile.
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    m_startQueue.async([weak, generation, start, answered = std::move(answered)] {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        std::optional<ServiceError> error = ((*self).*start)(generation);
        Dispatch::main([weak, generation, error, answered] {
            std::shared_ptr<RellumoAudioEngine> self = weak.lock();
            if (!self || !self->m_isCapturing)
                return;
            {
                std::lock_guard lock(self->m_audioMutex);
                // The start compared the generation too, but a stop can fall between that
                // comparison and this block.
                if (self->m_captureGeneration != generation)
                    return;
            }
            answered(*self, generation, error);
        });
    });
}

void RellumoAudioEngine::healthTick()
{
    if (!m_isCapturing)
        return;
    std::optional<double> micSilent;
    std::optional<double> systemSilent;
    {
        // Both ages are taken under one lock and judged after it is released, since beginning an
        // outage takes m_audioMutex and may start a side.
        std::lock_guard lock(m_lock);
        if (m_lastMicBufferTime)
            micSilent = now() - *m_lastMicBufferTime;
        if (m_lastSystemBufferTime)
            systemSilent = now() - *m_lastSystemBufferTime;
    }
    if (micSilent && *micSilent > healthLimit && !m_micOutage.reconnecting) {
        const QString silent = QString::number(*micSilent, 'f', 1);
        log(LogLevel::warning, QStringLiteral("⚠️ No mic buffers for %1s — reconnecting").arg(silent));
        // The reason is worded for the user, because the notice of the outage shows it.
        beginOutage(RLAudioChannel::microphone, QStringLiteral("no sound from the microphone for %1 s").arg(silent), 0);
    }
    quint64 systemId = 0;
    {
        std::lock_guard lock(m_audioMutex);
        // There is no stream while the system side is lost and not yet restarted, so there is
        // nothing to check.
        if (!m_systemStream)
            return;
        // Read together with the stream, so handleSystemAudioLost can tell whether the stream
        // found silent here is still the current one.
        systemId = m_systemStreamId;
    }
    if (systemSilent && *systemSilent > healthLimit && !m_systemOutage.reconnecting) {
        const QString silent = QString::number(*systemSilent, 'f', 1);
        log(LogLevel::warning, QStringLiteral("⚠️ No system audio buffers for %1s — reconnecting").arg(silent));
        handleSystemAudioLost(systemId, QStringLiteral("no sound from the output for %1 s").arg(silent), 0);
    }
}

// MARK: - System audio health

void RellumoAudioEngine::handleSystemAudioEvent(quint64 streamId, SystemAudioEvent event, const QString &detail)
{
    // The loss is handled on the main queue, where the attempts and their answers run. Any other
    // event is treated as a change of output, during which the stream goes on.
    if (event == SystemAudioEvent::serverGone) {
        std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
        Dispatch::main([weak, streamId, detail] {
            if (auto self = weak.lock())
                self->handleSystemAudioLost(streamId, detail, reconnectDelay);
        });
        return;
    }
    log(LogLevel::info, QStringLiteral("🔀 Default output changed — now capturing ") + detail);
    // The new output's loudness is judged afresh.
    {
        std::lock_guard lock(m_lock);
        m_systemSpeechActive = false;
        m_systemSilenceFrameCount = 0;
        // An average of 0.1 from a loud output sets the threshold at 0.04, and a new output at
        // 0.02 would pass for silence. With the history empty, its first buffer sets 0.008 and
        // counts as speech.
        m_systemEnergyHistory.clear();
    }
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    // Posted to the buffer queue, so the cut comes after the audio that was already posted there
    // from the old output.
    m_bufferQueue.async([weak] {
        if (auto self = weak.lock())
            self->cutSystemAtSwitch();
    });
}

// Sets the old output's audio aside so that it is not joined with the new output's in one segment.
// A second change before the first cut was sent adds to it, and speech in either part marks the
// whole. Runs on the buffer queue.
void RellumoAudioEngine::cutSystemAtSwitch()
{
    m_systemSwitchCut += m_systemAudioBuffer;
    m_systemSwitchCutHasSpeech = m_systemSwitchCutHasSpeech || m_systemHasSpeech;
    m_systemAudioBuffer.clear();
    m_systemHasSpeech = false;
    // Keeps the newest audio when the parts together exceed the cap.
    if (m_systemSwitchCut.size() > lockedBufferCap)
        m_systemSwitchCut.remove(0, m_systemSwitchCut.size() - lockedBufferCap);
}

// Takes the dead stream away and begins an outage. A loss can be reported by both the server event
// and the health check; the reconnecting flag and the stream id let only the first one through.
void RellumoAudioEngine::handleSystemAudioLost(quint64 streamId, const QString &reason, double delay)
{
    if (!m_isCapturing || m_systemOutage.reconnecting)
        return;
    std::unique_ptr<SystemAudioCapture> dead;
    {
        std::lock_guard lock(m_audioMutex);
        if (streamId != m_systemStreamId || !m_systemStream)
            return;
        // With the stream moved out, health ticks skip the system side until a start stores a new
        // one. It is stopped after the mutex is released.
        dead = std::move(m_systemStream);
    }
    dead->stop();
    log(LogLevel::warning, QStringLiteral("⚠️ System audio lost (%1) — reconnecting").arg(reason));
    beginOutage(RLAudioChannel::system, reason, delay);
}

// MARK: - System audio

qint16 RellumoAudioEngine::narrowSample(float sample)
{
    // NaN would pass through the clamp below, and converting it to an integer is undefined.
    if (std::isnan(sample))
        return 0;
    if (sample >= 1.0f)
        return 32767;
    // Both ends are held to 32767 in size: -1.0 and below give -32767. The fraction is cut off, so
    // 0.5 gives 16383.
    return qint16(std::max(sample, -1.0f) * 32767.0f);
}

// Root mean square of one channel: stride is the channel count of interleaved data, or 1 for mono.
// Returns 0 for no frames, which also avoids dividing by zero.
float RellumoAudioEngine::rms(const float *samples, int frames, int stride)
{
    if (frames <= 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < frames; ++i) {
        // Widened before multiplying, so a long buffer with many channels cannot overflow an int.
        const float s = samples[qsizetype(i) * stride];
        sum += s * s;
    }
    return std::sqrt(sum / float(frames));
}

float RellumoAudioEngine::systemSpeechThreshold(const QList<float> &history)
{
    if (history.isEmpty())
        return adaptiveMinimum;
    float sum = 0;
    for (float v : history)
        sum += v;
    return std::max(sum / float(history.size()) * adaptiveFactor, adaptiveMinimum);
}

bool RellumoAudioEngine::isSystemSpeech(float rms, float threshold)
{
    // The threshold from systemSpeechThreshold is at least 0.005 and so the stricter of the two;
    // the floor matters to a caller that passes a lower one.
    return rms > systemFloor && rms > threshold;
}

void RellumoAudioEngine::processSystemAudio(const float *samples, int frames)
{
    if (!samples || frames <= 0)
        return;
    const float level = rms(samples, frames, 1);
    bool speech = false;
    {
        std::lock_guard lock(m_lock);
        m_lastSystemBufferTime = now();
        // The new level joins the history before the threshold is worked out, so it counts towards
        // its own average. The 50 levels kept cover 3.2 s at 64 ms a buffer.
        m_systemEnergyHistory.append(level);
        if (m_systemEnergyHistory.size() > m_config.energyHistorySize)
            m_systemEnergyHistory.removeFirst();
        speech = isSystemSpeech(level, systemSpeechThreshold(m_systemEnergyHistory));
        if (speech) {
            m_systemSilenceFrameCount = 0;
            m_systemSpeechActive = true;
        } else {
            ++m_systemSilenceFrameCount;
            // With a limit of 18, the 19th quiet buffer in a row ends the speech.
            if (m_systemSpeechActive && m_systemSilenceFrameCount > m_config.systemSilenceFramesForSegment)
                m_systemSpeechActive = false;
        }
    }
    QByteArray bytes(qsizetype(frames) * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(bytes.data());
    // Written byte by byte in little-endian order, whatever the machine's own order is.
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(narrowSample(samples[i]), out + 2 * i);
    appendAudio(RLAudioChannel::system, std::move(bytes), speech);
}

// MARK: - Buffers and segmentation

void RellumoAudioEngine::appendAudio(RLAudioChannel channel, QByteArray bytes, bool speech)
{
    // The audio callback only posts the bytes, so it never waits for a segmentation pass that is
    // using the buffers.
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    m_bufferQueue.async([weak, channel, bytes = std::move(bytes), speech] {
        if (auto self = weak.lock())
            self->appendOnQueue(channel, bytes, speech);
    });
}

// Adds the bytes to their side's buffer and, while the side is locked, holds that buffer to
// lockedBufferCap. Must run on the buffer queue.
void RellumoAudioEngine::appendOnQueue(RLAudioChannel channel, const QByteArray &bytes, bool speech)
{
    const bool mic = channel == RLAudioChannel::microphone;
    QByteArray &buffer = mic ? m_micAudioBuffer : m_systemAudioBuffer;
    buffer += bytes;
    // Only ever set here: one loud piece marks the whole buffer, and the mark is cleared when the
    // buffer is cut.
    if (speech)
        (mic ? m_micHasSpeech : m_systemHasSpeech) = true;
    if (buffer.size() <= lockedBufferCap)
        return;
    {
        std::lock_guard lock(m_lock);
        // An open side may go past the cap, because the next pass can cut it and nothing need be
        // lost.
        if (!(mic ? m_isMicTranscribing : m_isSystemTranscribing))
            return;
    }
    // Whole samples only: the cap and every append are even.
    buffer.remove(0, (buffer.size() - lockedBufferCap + 1) & ~qsizetype(1));
    bool &logged = mic ? m_micCapLogged : m_systemCapLogged;
    // Logged once per wait: the flag is cleared when the side's next segment is cut, not with
    // every piece that is dropped.
    if (!logged) {
        logged = true;
        log(LogLevel::warning, QStringLiteral("⚠️ %1 buffer capped at %2 bytes while waiting for transcription — dropping the oldest audio")
                                   .arg(sideName(channel))
                                   .arg(lockedBufferCap));
    }
}

void RellumoAudioEngine::processBufferedAudio()
{
    // The pass judges the moment it was asked for.
    const double t = now();
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    m_bufferQueue.async([weak, t] {
        if (auto self = weak.lock())
            self->segmentationPass(t);
    });
}

// Decides for each side whether its buffer is cut now, and sends at most one segment a side. Runs
// on the buffer queue and holds m_lock throughout, so the speech state cannot change between the
// tests; logging and delivery wait until the lock is released.
void RellumoAudioEngine::segmentationPass(double t)
{
    QByteArray micSegment;
    QByteArray systemSegment;
    QStringList lines; // logged after the lock is released
    QList<LogLevel> levels;
    {
        std::lock_guard lock(m_lock);
        // 1. Microphone watchdog.
        if (m_isMicTranscribing && m_micTranscribeStartTime && t - *m_micTranscribeStartTime > m_config.micTranscribeTimeoutSec) {
            levels << LogLevel::warning;
            lines << QStringLiteral("⚠️ Mic transcription timed out — force-unlocking");
            // Without this, an answer that never comes would keep the side locked for good. The
            // audio gathered meanwhile can be cut in this same pass.
            m_isMicTranscribing = false;
            m_micTranscribeStartTime.reset();
        }
        // 2. Microphone cut.
        const qsizetype n = m_micAudioBuffer.size();
        if (n > 0 && !m_isMicTranscribing) {
            // From 256000 bytes, or 8 s, the size alone decides. Below 16000 bytes, or 0.5 s,
            // nothing is cut, whatever the speech state.
            bool send = n >= m_config.maxBufferSize;
            if (!send && n >= m_config.minBufferSize) {
                const bool speechEnded = !m_micSpeechActive && m_micSilenceFrames > m_config.maxSilenceFrames;
                // Counted from the moment the silence was recognised, which is already more than
                // maxSilenceFrames quiet buffers after the last sound.
                const bool silenceLong = m_micSilenceStartTime && t - *m_micSilenceStartTime >= m_config.micSilenceThreshold;
                const bool speechLong = m_micSpeechStartTime && t - *m_micSpeechStartTime >= micSpeechLongCut;
                const bool interval = m_lastMicSegmentTime && t - *m_lastMicSegmentTime >= micIntervalCut;
                // The end of speech cuts from 0.5 s of audio, the clock only from 4 s. With 5.2 s
                // since the last segment, 130000 bytes are cut in the middle of speech, while
                // 100000 wait for a pause.
                send = speechEnded || silenceLong || (n >= m_config.idealBufferSize && (speechLong || interval));
            }
            if (send && !m_micHasSpeech) {
                // Nothing in it for the speech service: emptied without a segment or a lock.
                m_micAudioBuffer.clear();
                m_micSilenceStartTime.reset();
                levels << LogLevel::debug;
                lines << QStringLiteral("🔇 Dropping mic audio without speech: %1 bytes (%2s)").arg(n).arg(seconds(n));
            } else if (send) {
                micSegment = std::move(m_micAudioBuffer);
                // Assigned explicitly, so that the buffer is certainly empty after the move.
                m_micAudioBuffer = QByteArray();
                m_micHasSpeech = false;
                m_micSilenceStartTime.reset();
                // Locked in the same step as the cut, so the next pass cannot send a second
                // segment before this one is reported done, times out or finds no delegate.
                m_isMicTranscribing = true;
                m_micCapLogged = false;
                m_micTranscribeStartTime = t;
                m_lastMicSegmentTime = t;
                levels << LogLevel::info;
                lines << QStringLiteral("📤 Sending mic segment: %1 bytes (%2s)").arg(n).arg(seconds(n));
            }
        }
        // The system side's watchdog, longer than the speech service's time-out.
        if (m_isSystemTranscribing && m_systemTranscribeStartTime
            && t - *m_systemTranscribeStartTime > systemTranscribeTimeoutSec) {
            levels << LogLevel::warning;
            lines << QStringLiteral("⚠️ System transcription timed out — force-unlocking");
            m_isSystemTranscribing = false;
            m_systemTranscribeStartTime.reset();
        }
        // 3. System cut. Audio cut at a change of output goes first, whatever its size.
        auto cutSystem = [&](QByteArray &buffer, bool &hasSpeech) {
            const qsizetype s = buffer.size();
            // Dropping audio without speech does not lock the side. After a silent cut from the
            // old output, the current buffer can therefore still be sent in this pass.
            if (!hasSpeech) {
                buffer.clear();
                levels << LogLevel::debug;
                lines << QStringLiteral("🔇 Dropping system audio without speech: %1 bytes (%2s)").arg(s).arg(seconds(s));
                return;
            }
            systemSegment = std::move(buffer);
            buffer = QByteArray();
            hasSpeech = false;
            m_lastSystemSegmentTime = t;
            m_isSystemTranscribing = true;
            m_systemCapLogged = false;
            m_systemTranscribeStartTime = t;
        };
        // Sending the older audio locks the side, so the test below fails and the new output's
        // audio waits its turn. That keeps the segments in the order they were heard.
        if (!m_systemSwitchCut.isEmpty() && !m_isSystemTranscribing)
            cutSystem(m_systemSwitchCut, m_systemSwitchCutHasSpeech);
        const qsizetype s = m_systemAudioBuffer.size();
        if (s > 0 && !m_isSystemTranscribing) {
            bool send = s >= m_config.maxBufferSize;
            if (!send && s >= m_config.minBufferSize) {
                const bool speechEnded = !m_systemSpeechActive && m_systemSilenceFrameCount > m_config.systemSilenceFramesForSegment;
                const bool interval = m_lastSystemSegmentTime && t - *m_lastSystemSegmentTime >= systemIntervalCut;
                // From 4 s of audio, a segment is also cut in the middle of speech once the last
                // one is 4 s old. Before the first system segment there is no such time, and only
                // a pause or the full size cuts.
                send = speechEnded || (s >= m_config.idealBufferSize && interval);
            }
            if (send)
                cutSystem(m_systemAudioBuffer, m_systemHasSpeech);
        }
    }
    // The two lists are filled in pairs, so each line has its level at the same index.
    for (qsizetype i = 0; i < lines.size(); ++i)
        log(levels[i], lines[i]);
    if (!micSegment.isEmpty())
        deliverSegment(micSegment, RLAudioChannel::microphone);
    if (!systemSegment.isEmpty())
        deliverSegment(systemSegment, RLAudioChannel::system);
}

// Hands a segment to the delegate on the main queue. The side is already locked; a delegate that
// takes the segment opens it again through markTranscriptionComplete, or the watchdog does so
// later.
void RellumoAudioEngine::deliverSegment(const QByteArray &segment, RLAudioChannel channel)
{
    std::weak_ptr<RellumoAudioEngine> weak = weak_from_this();
    Dispatch::main([weak, segment, channel] {
        std::shared_ptr<RellumoAudioEngine> self = weak.lock();
        if (!self)
            return;
        if (auto d = self->m_delegate.lock()) {
            d->audioEngineDidSegmentAudio(self.get(), segment, channel);
            return;
        }
        // Nobody will report this segment done: open its side again.
        std::lock_guard lock(self->m_lock);
        if (channel == RLAudioChannel::microphone) {
            self->m_isMicTranscribing = false;
            self->m_micTranscribeStartTime.reset();
        } else {
            self->m_isSystemTranscribing = false;
            self->m_systemTranscribeStartTime.reset();
        }
    });
}

// Opens a side for its next segment; to be called when a segment is finished, whether it gave text
// or failed. Clearing the start time with the flag keeps the watchdog from judging a finished
// segment. Calling it for an open side changes nothing.
void RellumoAudioEngine::markTranscriptionComplete(RLAudioChannel channel)
{
    {
        std::lock_guard lock(m_lock);
        if (channel == RLAudioChannel::system) {
            m_isSystemTranscribing = false;
            m_systemTranscribeStartTime.reset();
            return;
        }
        m_isMicTranscribing = false;
        m_micTranscribeStartTime.reset();
    }
    log(LogLevel::debug, QStringLiteral("✅ Mic transcription complete — ready for next segment"));
}

// MARK: - Inspection

void RellumoAudioEngine::waitForBufferQueue()
{
    // Passes and appends are only posted, so their effect on the buffers can be relied on after
    // this returns.
    m_bufferQueue.waitIdle();
}

// Reads the size on the buffer queue and waits for the answer. Audio set aside at a change of
// output is not counted.
qsizetype RellumoAudioEngine::pendingBytes(RLAudioChannel channel)
{
    return m_bufferQueue.syncValue<qsizetype>([this, channel] {
        return channel == RLAudioChannel::microphone ? m_micAudioBuffer.size() : m_systemAudioBuffer.size();
    });
}

// True from the moment a segment is cut until it is reported done, times out or the state is
// reset.
bool RellumoAudioEngine::isLocked(RLAudioChannel channel) const
{
    std::lock_guard lock(m_lock);
    return channel == RLAudioChannel::microphone ? m_isMicTranscribing : m_isSystemTranscribing;
}

QList<float> RellumoAudioEngine::systemEnergyHistory() const
{
    std::lock_guard lock(m_lock);
    // Returned by value, so the caller's list stays as it is while new buffers change the engine's
    // own.
    return m_systemEnergyHistory;
}

// Stays true through short pauses: it turns false only after more quiet buffers in a row than the
// side's limit allows.
bool RellumoAudioEngine::isSpeechActive(RLAudioChannel channel) const
{
    std::lock_guard lock(m_lock);
    return channel == RLAudioChannel::microphone ? m_micSpeechActive : m_systemSpeechActive;
}
