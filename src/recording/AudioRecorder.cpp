/*
 * Records the microphone as 16-bit mono samples, and as a WAV file unless PCM-only mode is on,
 * without making the main thread wait for the sound server. Public calls change m_state at once
 * and submit the slow part to the worker's serial queue; its result returns as Started or Stopped
 * and is applied by startLanded or stopLanded. Meanwhile the tap adds samples to Shared::pcmData
 * and posts levels to the main thread. Starts and stops share one queue and so take effect in call
 * order. Results reach the recorder through Shared::owner, so one that lands after its destruction
 * is dropped.
 */
#include "recording/AudioRecorder.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/AudioDevices.h"
#include "core/ConsoleLine.h"
#include "core/WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// A global because the tap reads it while the main program may change it. 5.0 is what
// applyPreferences computes for its default of 50.
std::atomic<float> gLevelAmplification{5.0f};

QString rateText(double rate)
{
    // 48000 prints as "48000.0", as the device reports it.
    QString s = QString::number(rate, 'f', 6);
    // Stops at the last zero after the point: "44100.500000" becomes "44100.5", and "48000.000000"
    // keeps its ".0".
    while (s.endsWith(QLatin1Char('0')) && !s.endsWith(QLatin1String(".0")))
        s.chop(1);
    return s;
}
} // namespace

// What the recorder, the tap and queued blocks have in common. Blocks may keep it alive longer
// than the recorder, so a successful weak lock is not enough: owner must be checked too, and it is
// null once the recorder is gone.
struct AudioRecorder::Shared {
    SerialQueue pcmDataQueue{QStringLiteral("com.quovell.pcmdata")};
    QByteArray pcmData;                       // pcmDataQueue only
    std::atomic<float> currentLevel{0.0f};    // written by the tap only
    std::function<void(float)> onAudioLevel;  // main thread only
    std::function<void(const QString &)> onInputLost; // main thread only
    AudioRecorder *owner = nullptr;           // main thread only
};

// What runs on the recorder's queue. Only that queue touches the engine and the file; blocks hold
// the worker, so a block that is still waiting on the sound server when the recorder goes away
// ends the queue on its own thread instead of holding up the one that let go.
struct AudioRecorder::Worker {
    SerialQueue queue{QStringLiteral("com.quovell.audiorecorder")};
    // Raised before the block is queued and lowered after it has run, so 0 means that no block is
    // waiting or running.
    std::atomic<int> pending{0}; // blocks submitted and not yet over
    // The owning reference. The main thread holds only a raw pointer, which does not keep the
    // engine alive.
    std::shared_ptr<AudioInput> engine;
    bool recording = false;
    std::optional<QString> fileURL;
    std::unique_ptr<QTemporaryDir> tempDir;

    void submit(const std::shared_ptr<Worker> &self, std::function<void(Worker &)> fn)
    {
        ++pending;
        queue.async([self, fn = std::move(fn)] {
            fn(*self);
            --self->pending;
        });
    }

    // Removes the tap before stopping, so sound that still arrives is thrown away. stopEngine uses
    // the opposite order because it wants that sound.
    void dropEngine()
    {
        if (engine) {
            engine->removeTap();
            engine->stop();
            engine.reset();
        }
        recording = false;
    }
};

// The outcome of one start, carried from the queue to the main thread. The serial tells
// startLanded whether it belongs to the latest start.
struct AudioRecorder::Started {
    quint64 serial = 0;
    std::optional<ServiceError> error;
    // Set also when a later step failed, since the worker then keeps the engine for the next try.
    AudioInput *engine = nullptr;
    bool engineDropped = false;
    AudioInputFormat format;
    std::optional<QString> fileURL;
};

// The outcome of one stop. When stopped is false the pcm and fileURL fields stay empty.
struct AudioRecorder::Stopped {
    bool stopped = false; // a recording was running
    bool withPCM = true;
    QByteArray pcm;
    std::optional<QString> fileURL;
};

AudioRecorder::AudioRecorder()
    : m_shared(std::make_shared<Shared>())
    , m_worker(std::make_shared<Worker>())
{
    m_shared->owner = this;
}

AudioRecorder::~AudioRecorder()
{
    // Cleared first, so that blocks already posted to the main thread find no recorder.
    m_shared->owner = nullptr;
    // An idle queue lets go of the engine here (a stop does not wait on the server); a busy one
    // does it after its last block, on its own thread.
    if (m_worker->pending == 0) {
        m_worker->dropEngine();
        return;
    }
    m_worker->submit(m_worker, [](Worker &w) { w.dropEngine(); });
}

float AudioRecorder::levelAmplification()
{
    return gLevelAmplification.load();
}

// Maps a sensitivity of 0 to 100 linearly to a factor of 2 to 8: 0 gives 2, 50 gives 5 and 100
// gives 8. A missing, non-numeric or NaN setting counts as 50, and numbers outside the range are
// clamped.
void AudioRecorder::applyPreferences()
{
    const QVariant stored = UserDefaults::standard().object(QStringLiteral("pref_inputSensitivity"));
    const auto type = stored.typeId();
    double value = 50;
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong
        || type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float)
        value = stored.toDouble();
    if (std::isnan(value))
        value = 50;
    value = std::clamp(value, 0.0, 100.0);
    gLevelAmplification.store(float(2.0 + 6.0 * value / 100.0));
}

float AudioRecorder::currentLevel() const
{
    return m_shared->currentLevel.load();
}

void AudioRecorder::setOnAudioLevel(std::function<void(float)> callback)
{
    m_shared->onAudioLevel = std::move(callback);
}

void AudioRecorder::setOnInputLost(std::function<void(const QString &)> callback)
{
    m_shared->onInputLost = std::move(callback);
}

// Picks the frame at or just before each output position; nothing is averaged or filtered. From 48
// kHz to 16 kHz the ratio is 3, so 1024 frames give 341 samples, taken from frames 0, 3, 6 up to
// 1020. A device slower than the target has frames repeated. Returns the number of samples
// appended, 0 for an unusable or too short buffer.
int AudioRecorder::appendDownsampled(const AudioInputBuffer &buffer, double sampleRate, QByteArray &out)
{
    if (!buffer.data || buffer.frameLength <= 0 || sampleRate <= 0)
        return 0;
    const double ratio = sampleRate / double(targetSampleRate);
    const int count = int(double(buffer.frameLength) / ratio);
    if (count < 1)
        return 0;
    const qsizetype start = out.size();
    out.resize(start + qsizetype(count) * 2);
    auto *dst = reinterpret_cast<unsigned char *>(out.data() + start);
    for (int i = 0; i < count; ++i) {
        const int index = std::min(int(ratio * double(i)), buffer.frameLength - 1);
        float sample = buffer.firstChannel(index);
        // Replaced before the clamp, which would let NaN through to an integer conversion that has
        // no defined result.
        if (std::isnan(sample))
            sample = 0.0f;
        sample = std::clamp(sample, -1.0f, 1.0f);
        const auto value = qint16(sample * 32767.0f); // truncates towards zero
        const auto bits = quint16(value);
        // Written byte by byte as little-endian, whatever the machine's own order: 0.5 becomes
        // 16383, which is 0x3FFF, stored as FF 3F.
        dst[2 * i] = uchar(bits & 0xff);
        dst[2 * i + 1] = uchar(bits >> 8);
    }
    return count;
}

// The mean of the absolute samples times the amplification, capped at 1. With a factor of 5 a mean
// of 0.1 gives 0.5, and anything from 0.2 up gives full level.
float AudioRecorder::bufferLevel(const AudioInputBuffer &buffer, float amplification)
{
    if (!buffer.data || buffer.frameLength <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < buffer.frameLength; ++i)
        sum += std::fabs(buffer.firstChannel(i));
    const float mean = sum / float(buffer.frameLength);
    if (std::isnan(mean))
        return 0.0f;
    return std::min(mean * amplification, 1.0f);
}

// Builds an engine ahead of time so that the first start need not. When no usable input is found
// it only prints why and leaves m_isEngineReady false; startOnQueue then creates the engine
// itself.
void AudioRecorder::prepareEngine()
{
    if (m_isEngineReady)
        return;
    std::weak_ptr<Shared> weak = m_shared;
    // Asking for the input and building an engine wait on the sound server.
    m_worker->submit(m_worker, [weak](Worker &w) {
        // The recorder may have gone while this block waited its turn; then there is no point in
        // asking the sound server.
        if (weak.expired())
            return;
        const AudioInputCheck input = AudioDevices::shared().checkInput();
        if (input.outcome == AudioInputCheck::Outcome::serverUnavailable) {
            printLine(QStringLiteral("⚠️ ") + input.reason + QStringLiteral(" Skipping engine prep"));
            return;
        }
        if (input.outcome != AudioInputCheck::Outcome::available) {
            printLine(QStringLiteral("⚠️ Microphone not authorized yet, skipping engine prep"));
            return;
        }
        std::shared_ptr<AudioInput> engine = AudioInput::create();
        const AudioInputFormat format = engine->inputFormat();
        if (!format.isValid()) {
            printLine(QStringLiteral("⚠️ Audio format not ready, will retry on recording"));
            return;
        }
        engine->prepare();
        // A start queued earlier may have its recording running by now, and dropEngine would cut
        // it off. The new engine is let go instead.
        if (w.recording) {
            printLine(QStringLiteral("⚠️ prepareEngine completed but recording already in progress – discarding"));
            return;
        }
        w.dropEngine();
        w.engine = engine;
        // The recorder's own fields belong to the main thread, so the worker's engine is announced
        // there.
        Dispatch::main([weak, raw = engine.get(), format] {
            auto shared = weak.lock();
            AudioRecorder *self = shared ? shared->owner : nullptr;
            if (!self)
                return;
            self->m_audioEngine = raw;
            self->m_isEngineReady = true;
            printLine(QStringLiteral("✅ Audio engine pre-warmed and ready (sample rate: %1, channels: %2)")
                          .arg(rateText(format.sampleRate))
                          .arg(format.channelCount));
        });
    });
}

// The tap holds Shared weakly, so an engine that outlives the recorder does not keep the samples
// alive.
void AudioRecorder::installTap(const std::shared_ptr<Shared> &owner, AudioInput &engine, const AudioInputFormat &format)
{
    std::weak_ptr<Shared> weak = owner;
    const double sampleRate = format.sampleRate;
    engine.installTap(tapBufferFrames, format, [weak, sampleRate](const AudioInputBuffer &buffer) {
        auto shared = weak.lock();
        if (!shared)
            return;
        float level = 0.0f;
        if (buffer.data && buffer.frameLength > 0) {
            const float raw = bufferLevel(buffer, gLevelAmplification.load());
            // Smooths the meter: each buffer moves it 30% of the way to the new value. From 0, a
            // steady raw level of 1 gives 0.3, 0.51, 0.657 and so on.
            level = shared->currentLevel.load() * 0.7f + raw * 0.3f;
            shared->currentLevel.store(level);
        }
        // An empty buffer still reports a level of 0, although the stored currentLevel stays as it
        // was.
        Dispatch::main([weak, level] {
            auto s = weak.lock();
            if (s && s->onAudioLevel)
                s->onAudioLevel(level);
        });
        if (!buffer.data || buffer.frameLength == 0)
            return;
        QByteArray samples;
        if (appendDownsampled(buffer, sampleRate, samples) < 1)
            return;
        // Waits for the append, so samples keep their order and stopEngine, reading through the
        // same queue, never sees a half-done change.
        shared->pcmDataQueue.sync([&] { shared->pcmData += samples; });
    });
}

// done gets no error on success. A call during a recording changes nothing and is answered with
// success through the main queue; a call during a pending start joins that start and gets the same
// answer.
void AudioRecorder::startRecording(StartDone done)
{
    if (m_state == State::recording) {
        printLine(QStringLiteral("⚠️ startRecording called while already recording – ignoring"));
        Dispatch::main([done = std::move(done)] {
            if (done)
                done(std::nullopt);
        });
        return;
    }
    if (m_state == State::starting) {
        printLine(QStringLiteral("⚠️ startRecording called while a start is pending – waiting for it"));
        m_startWaiters << std::move(done);
        return;
    }
    m_state = State::starting;
    m_startWaiters = {std::move(done)};
    // Lets startLanded recognise a start that was stopped and followed by another before its
    // result came back.
    const quint64 serial = ++m_startSerial;
    // The recording counts from the press; a healthy server starts it within milliseconds.
    m_recordingStartTime = Scheduler::shared().now();
    // Read here, on the main thread; the worker gets a copy, so a later change of mode does not
    // affect this start.
    const bool pcmOnly = m_pcmOnlyMode;
    const qint64 stamp = m_recordingStartTime->toSecsSinceEpoch();
    std::shared_ptr<Shared> shared = m_shared;
    std::weak_ptr<Shared> weak = m_shared;
    m_worker->submit(m_worker, [shared, weak, serial, pcmOnly, stamp](Worker &w) {
        Started outcome = startOnQueue(w, shared, pcmOnly, stamp);
        outcome.serial = serial;
        Dispatch::main([weak, outcome] {
            auto s = weak.lock();
            if (AudioRecorder *self = s ? s->owner : nullptr)
                self->startLanded(outcome);
        });
    });
}

AudioRecorder::Started AudioRecorder::startOnQueue(Worker &w, const std::shared_ptr<Shared> &shared, bool pcmOnly,
                                                   qint64 stamp)
{
    Started outcome;
    if (w.engine) {
        if (w.engine->isRunning())
            w.engine->stop();
        // A start that failed after installTap leaves its tap on the kept engine, so it is removed
        // before a new one is added.
        w.engine->removeTap();
        w.recording = false;
    } else {
        w.engine = AudioInput::create();
    }

    // A kept engine can have lost its input since it was built, so one fresh engine is tried
    // before giving up.
    AudioInputFormat format = w.engine->inputFormat();
    if (!format.isValid()) {
        printLine(QStringLiteral("⚠️ Invalid format on existing engine, creating fresh engine..."));
        w.engine = AudioInput::create();
        format = w.engine->inputFormat();
        if (!format.isValid()) {
            printLine(QStringLiteral("⚠️ Invalid audio format even on fresh engine"));
            // The engine knows when the sound server or the input is missing; that is what the user reads.
            const QString reason = w.engine->lastError();
            w.engine.reset();
            outcome.engineDropped = true;
            outcome.error = ServiceError{errorDomain, 2,
                                         reason.isEmpty() ? QStringLiteral("Invalid audio format - microphone may be in use. Please try again.")
                                                          : reason};
            return outcome;
        }
    }
    outcome.engine = w.engine.get();
    outcome.format = format;

    if (!pcmOnly) {
        if (!w.tempDir)
            w.tempDir = std::make_unique<QTemporaryDir>();
        const QString path = w.tempDir->isValid() ? w.tempDir->filePath(QStringLiteral("voice_%1.wav").arg(stamp)) : QString();
        // Writes a WAV without samples, so a folder that cannot be written fails the start before
        // any sound is recorded. stopEngine writes the same path again with the samples.
        if (path.isEmpty() || !WavFile::write(path, {}, targetSampleRate, 1)) {
            outcome.error = ServiceError{errorDomain, 1, QStringLiteral("Could not create the recording file.")};
            return outcome;
        }
        w.fileURL = path;
        outcome.fileURL = path;
    }

    // Emptied before the tap goes in: afterwards it could discard the first samples, and not at
    // all would put the previous recording in front of this one.
    shared->pcmDataQueue.sync([&] { shared->pcmData.clear(); });
    installTap(shared, *w.engine, format);
    w.engine->prepare();
    QString startError;
    if (!w.engine->start(&startError)) {
        outcome.error = ServiceError{errorDomain, 3, startError};
        return outcome;
    }
    // An input that dies under the recording (the sound server went away) ends its sound there;
    // the stop hands over what came before, and the next start connects afresh.
    std::weak_ptr<Shared> weak = shared;
    // Weak, because the engine keeps this handler; a strong reference would make the engine own
    // itself.
    std::weak_ptr<AudioInput> weakEngine = w.engine;
    w.engine->setConfigurationChangeHandler([weak, weakEngine] {
        auto s = weak.lock();
        AudioRecorder *self = s ? s->owner : nullptr;
        auto engine = weakEngine.lock();
        if (!self || !self->isRecording() || !engine)
            return;
        const QString reason = engine->lastError();
        // An empty reason means that the configuration changed without the input being lost, so
        // recording goes on.
        if (reason.isEmpty())
            return;
        printLine(QStringLiteral("⚠️ Audio input lost while recording: ") + reason);
        // Copied first, so the callback may replace onInputLost while it runs.
        if (auto lost = s->onInputLost)
            lost(reason);
    });
    w.recording = true;
    return outcome;
}

// Applies a start's result on the main thread. A stop may have set the state to idle in the
// meantime; it then stays idle, since the stop queued behind this start ends the recording. Only a
// result with the latest serial may change the state or answer the waiters.
void AudioRecorder::startLanded(const Started &outcome)
{
    const bool current = outcome.serial == m_startSerial;
    if (outcome.engine || outcome.engineDropped)
        m_audioEngine = outcome.engine;
    if (outcome.fileURL)
        m_tempFileURL = outcome.fileURL;
    if (!outcome.error) {
        m_isEngineReady = true;
        if (current && m_state == State::starting)
            m_state = State::recording;
        // The failure count is left alone here: clearing it at every start would keep two empty
        // recordings in a row from ever adding up to a reset. A recording with sound clears it.
        printLine(QStringLiteral("🎙️ Recording started (PCM-only mode: %1)")
                      .arg(m_pcmOnlyMode ? QStringLiteral("true") : QStringLiteral("false")));
        printLine(QStringLiteral("🎙️ Input format: %1Hz, %2 channels")
                      .arg(rateText(outcome.format.sampleRate))
                      .arg(outcome.format.channelCount));
    } else {
        if (outcome.engineDropped)
            m_isEngineReady = false;
        if (current && m_state == State::starting) {
            m_state = State::idle;
            m_recordingStartTime.reset();
        }
    }
    // Later starts have waiters of their own.
    const QList<StartDone> waiters = current ? std::exchange(m_startWaiters, {}) : QList<StartDone>{};
    for (const StartDone &done : waiters) {
        if (done)
            done(outcome.error);
    }
}

// Ends the recording on the worker's queue and copies its samples. active says that the recorder
// was not idle when the stop was called, w.recording that the start before it really succeeded;
// unless both hold, nothing is touched.
AudioRecorder::Stopped AudioRecorder::stopEngine(Worker &w, const std::shared_ptr<Shared> &shared, bool active,
                                                  bool withPCM, bool pcmOnly)
{
    Stopped outcome;
    outcome.withPCM = withPCM;
    outcome.stopped = active && w.recording;
    if (!outcome.stopped)
        return outcome;
    if (w.engine) {
        // Stopped with the tap still in place, so samples delivered during the stop reach pcmData
        // before it is copied below.
        w.engine->stop();
        w.engine->removeTap();
    }
    w.recording = false;
    outcome.pcm = shared->pcmDataQueue.syncValue<QByteArray>([&] { return shared->pcmData; });
    if (!pcmOnly && w.fileURL)
        WavFile::write(*w.fileURL, outcome.pcm, targetSampleRate, 1);
    outcome.fileURL = w.fileURL;
    return outcome;
}

// Shared by both kinds of stop. The state turns idle at once, while done is called later, when the
// queue has finished.
void AudioRecorder::queueStop(bool withPCM, StopDone done)
{
    const bool active = m_state != State::idle;
    if (active) {
        if (m_recordingStartTime)
            m_audioDurationMs = int(m_recordingStartTime->msecsTo(Scheduler::shared().now()));
        m_state = State::idle;
        m_recordingStartTime.reset();
        // The level callback lasts for one recording and has to be set again for the next.
        m_shared->onAudioLevel = nullptr;
    }
    const bool pcmOnly = m_pcmOnlyMode;
    std::shared_ptr<Shared> shared = m_shared;
    std::weak_ptr<Shared> weak = m_shared;
    // A stop waits for the samples the sound server still holds for the press: on the queue,
    // behind a pending start, so a stop that came first ends the recording once it runs.
    m_worker->submit(m_worker, [shared, weak, active, withPCM, pcmOnly, done = std::move(done)](Worker &w) {
        const Stopped outcome = stopEngine(w, shared, active, withPCM, pcmOnly);
        Dispatch::main([weak, outcome, done] {
            auto s = weak.lock();
            if (AudioRecorder *self = s ? s->owner : nullptr)
                self->stopLanded(outcome, done);
        });
    });
}

// Hands the result to the caller on the main thread. A stop that found no recording still answers,
// with an empty result. Only stops that asked for PCM count failures.
void AudioRecorder::stopLanded(const Stopped &outcome, const StopDone &done)
{
    if (!outcome.stopped) {
        if (outcome.withPCM)
            printLine(QStringLiteral("⚠️ stopRecordingWithPCM called but not recording"));
        if (done)
            done({});
        return;
    }
    if (!outcome.withPCM) {
        if (done)
            done(StopResult{outcome.fileURL, outcome.pcm});
        return;
    }
    const QByteArray &pcm = outcome.pcm;
    // 32000 bytes are one second at 16 kHz with two bytes a sample. The division is whole: 48000
    // bytes print as 1s.
    printLine(QStringLiteral("🎤 PCM data size: %1 bytes (%2s at 16kHz)").arg(pcm.size()).arg(pcm.size() / 32000));
    if (pcm.isEmpty()) {
        ++m_consecutiveFailures;
        // Not one sample in the whole press: on a busy machine the sound server started the
        // stream too late, or never sent what it captured.
        printLine(QStringLiteral("⚠️ No audio arrived from the microphone in the %1 s of the recording")
                      .arg(QString::number(m_audioDurationMs / 1000.0, 'f', 1)));
        printLine(QStringLiteral("⚠️ Empty PCM data - failure count: %1").arg(m_consecutiveFailures));
        if (m_consecutiveFailures >= maxConsecutiveFailures) {
            printLine(QStringLiteral("🔄 Max failures reached, scheduling engine reset"));
            // Queued on the main thread, like every other change of the recorder's state.
            std::weak_ptr<Shared> weak = m_shared;
            Dispatch::main([weak] {
                auto shared = weak.lock();
                if (AudioRecorder *self = shared ? shared->owner : nullptr) {
                    self->resetEngine();
                    self->m_consecutiveFailures = 0;
                }
            });
        }
    } else {
        m_consecutiveFailures = 0;
    }
    if (done)
        done(StopResult{outcome.fileURL, pcm});
}

void AudioRecorder::stopRecordingWithPCM(StopDone done)
{
    queueStop(true, std::move(done));
}

// Goes the same way as stopRecordingWithPCM but passes on only the file, and leaves the failure
// count as it is.
void AudioRecorder::stopRecording(FileStopDone done)
{
    queueStop(false, [done = std::move(done)](const StopResult &r) {
        if (done)
            done(r.url);
    });
}

// Gives up the current engine, any running recording and its samples, then prepares a new engine.
// A call from another thread is passed to the main thread and returns before anything is reset.
void AudioRecorder::resetEngine()
{
    if (!Dispatch::isMainThread()) {
        std::weak_ptr<Shared> weak = m_shared;
        Dispatch::main([weak] {
            auto shared = weak.lock();
            if (AudioRecorder *self = shared ? shared->owner : nullptr)
                self->resetEngine();
        });
        return;
    }
    printLine(QStringLiteral("🔄 Resetting audio engine..."));
    m_audioEngine = nullptr;
    // Has to be false before prepareEngine is called below, which otherwise returns at once.
    m_isEngineReady = false;
    if (m_state != State::idle) {
        m_state = State::idle;
        m_recordingStartTime.reset();
    }
    std::shared_ptr<Shared> shared = m_shared;
    // Queued ahead of prepareEngine's block, so the old engine is gone before the new one is
    // built. A start still pending runs first and is then dropped here.
    m_worker->submit(m_worker, [shared](Worker &w) {
        w.dropEngine();
        shared->pcmDataQueue.sync([&] { shared->pcmData.clear(); });
    });
    prepareEngine();
    printLine(QStringLiteral("✅ Audio engine reset complete"));
}

// Deletes the file of the last start that landed. The folder around it belongs to the worker's
// QTemporaryDir, which removes it when the worker goes.
void AudioRecorder::cleanup()
{
    if (m_tempFileURL) {
        QFile::remove(*m_tempFileURL);
        m_tempFileURL.reset();
    }
    m_audioDurationMs = 0;
}
