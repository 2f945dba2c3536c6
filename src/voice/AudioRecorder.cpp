/*
 * Records the microphone as 16-bit mono PCM in memory and, unless in PCM-only mode, into a
 * temporary WAV file. An engine is built ahead of time or at the start of a recording and kept
 * between recordings. Its tap turns each buffer into a smoothed level, sent to the main thread,
 * and into downsampled bytes, appended on a serial queue. Stopping ends the capture before the
 * bytes are collected. Work that can outlast the recorder holds only a weak reference to the
 * shared state and reaches the recorder through its owner pointer on the main thread.
 */
#include "voice/AudioRecorder.h"

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/AudioDevices.h"
#include "voice/ConsoleLine.h"
#include "voice/WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {
// Atomic because the preferences set it while the tap reads it. The starting 5.0 equals a
// sensitivity of 50.
std::atomic<float> gLevelAmplification{5.0f};

// Cuts trailing zeros but keeps one decimal: 44100.5 is first "44100.500000" and ends as
// "44100.5".
QString rateText(double rate)
{
    // 48000 prints as "48000.0", as the device reports it.
    QString s = QString::number(rate, 'f', 6);
    while (s.endsWith(QLatin1Char('0')) && !s.endsWith(QLatin1String(".0")))
        s.chop(1);
    return s;
}
} // namespace

// State the tap and queued blocks may touch after the recorder is gone. They hold it weakly and
// lock it for each use; each member keeps to the thread or queue noted beside it.
struct AudioRecorder::Shared {
    SerialQueue pcmDataQueue{QStringLiteral("com.quovell.pcmdata")};
    QByteArray pcmData;                       // pcmDataQueue only
    std::atomic<float> currentLevel{0.0f};    // written by the tap only
    std::function<void(float)> onAudioLevel;  // main thread only
    AudioRecorder *owner = nullptr;           // main thread only
};

AudioRecorder::AudioRecorder()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

AudioRecorder::~AudioRecorder()
{
    // Cleared first, so a queued block that still gets hold of the shared state finds no recorder
    // to call.
    m_shared->owner = nullptr;
    if (m_audioEngine) {
        m_audioEngine->removeTap();
        m_audioEngine->stop();
    }
}

float AudioRecorder::levelAmplification()
{
    return gLevelAmplification.load();
}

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
    // Maps 0-100 linearly onto a factor of 2 to 8: 0 gives 2, 50 gives 5, 100 gives 8. A running
    // tap picks it up with its next buffer.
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

// Appends the first channel to `out` as 16-bit samples at the target rate and returns how many
// were added. It picks the frame at or before each target position, without filtering or
// averaging. With a 16000 Hz target, 480 frames at 48000 Hz have a ratio of 3 and give 160
// samples, from frames 0, 3, 6 and so on. An input slower than the target repeats frames instead.
int AudioRecorder::appendDownsampled(const AudioInputBuffer &buffer, double sampleRate, QByteArray &out)
{
    if (!buffer.data || buffer.frameLength <= 0 || sampleRate <= 0)
        return 0;
    const double ratio = sampleRate / double(targetSampleRate);
    // Rounded down for each buffer: 1024 frames at 44100 Hz, for a 16000 Hz target, make 371
    // samples, and the fraction is not carried into the next buffer.
    const int count = int(double(buffer.frameLength) / ratio);
    if (count < 1)
        return 0;
    const qsizetype start = out.size();
    out.resize(start + qsizetype(count) * 2);
    auto *dst = reinterpret_cast<unsigned char *>(out.data() + start);
    for (int i = 0; i < count; ++i) {
        // The bound keeps floating-point rounding from reading past the last frame.
        const int index = std::min(int(ratio * double(i)), buffer.frameLength - 1);
        float sample = buffer.firstChannel(index);
        // NaN would pass through the clamp, and converting it to an integer is undefined.
        if (std::isnan(sample))
            sample = 0.0f;
        sample = std::clamp(sample, -1.0f, 1.0f);
        // 0.5 becomes 16383, and the range is -32767 to 32767, so -32768 does not occur.
        const auto value = qint16(sample * 32767.0f); // truncates towards zero
        const auto bits = quint16(value);
        // Low byte first, as WAV data needs, whatever the byte order of the machine.
        dst[2 * i] = uchar(bits & 0xff);
        dst[2 * i + 1] = uchar(bits >> 8);
    }
    return count;
}

// Mean absolute value of the first channel, amplified and capped at 1: a mean of 0.1 at a factor
// of 5 gives 0.5. One NaN sample makes the whole mean NaN, which counts as silence.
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

// Builds an engine ahead of the first recording, so that startRecording finds one waiting. It
// returns before the engine exists; when the input is not ready nothing is kept, and
// startRecording builds its own.
void AudioRecorder::prepareEngine()
{
    if (m_isEngineReady)
        return;
    if (!AudioDevices::shared().hasInputDevice()) {
        printLine(QStringLiteral("⚠️ Microphone not authorized yet, skipping engine prep"));
        return;
    }
    std::weak_ptr<Shared> weak = m_shared;
    // Building an engine waits on the main thread and the sound server.
    Dispatch::waiting([weak] {
        // Only checked, not locked: holding the shared state here would keep it alive for as long
        // as the engine takes to build.
        if (weak.expired())
            return;
        std::shared_ptr<AudioInput> engine = AudioInput::create();
        const AudioInputFormat format = engine->inputFormat();
        if (!format.isValid()) {
            printLine(QStringLiteral("⚠️ Audio format not ready, will retry on recording"));
            return;
        }
        engine->prepare();
        Dispatch::main([weak, engine, format]() mutable {
            auto shared = weak.lock();
            AudioRecorder *self = shared ? shared->owner : nullptr;
            if (!self)
                return;
            // A recording may have started while the engine was being built; replacing its engine
            // now would cut it off.
            if (self->m_isRecording) {
                printLine(QStringLiteral("⚠️ prepareEngine completed but recording already in progress – discarding"));
                return;
            }
            // An engine made by a recording that has since ended can still be held here, so it is
            // shut down before it is replaced.
            if (self->m_audioEngine) {
                self->m_audioEngine->removeTap();
                self->m_audioEngine->stop();
            }
            self->m_audioEngine = std::move(engine);
            self->m_isEngineReady = true;
            printLine(QStringLiteral("✅ Audio engine pre-warmed and ready (sample rate: %1, channels: %2)")
                          .arg(rateText(format.sampleRate))
                          .arg(format.channelCount));
        });
    });
}

// Needs m_audioEngine to be set. The callback captures the sample rate by value and the shared
// state weakly, never the recorder itself.
void AudioRecorder::installTap(const AudioInputFormat &format)
{
    std::weak_ptr<Shared> weak = m_shared;
    const double sampleRate = format.sampleRate;
    m_audioEngine->installTap(tapBufferFrames, format, [weak, sampleRate](const AudioInputBuffer &buffer) {
        auto shared = weak.lock();
        if (!shared)
            return;
        // A buffer without data reports 0 to the listener but leaves the smoothed level as it was.
        float level = 0.0f;
        if (buffer.data && buffer.frameLength > 0) {
            const float raw = bufferLevel(buffer, gLevelAmplification.load());
            // Smoothing keeps the meter from jumping: from 0, a steady raw level of 1 gives 0.3,
            // then 0.51, then 0.657.
            level = shared->currentLevel.load() * 0.7f + raw * 0.3f;
            shared->currentLevel.store(level);
        }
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
        // Conversion is done before this point, so the queue is held only for the append. Being
        // synchronous, it keeps buffers in order and lets the block use the local `samples`.
        shared->pcmDataQueue.sync([&] { shared->pcmData += samples; });
    });
}

// Returns nothing on success, and also when a recording is already running, which goes on
// untouched. Errors carry 1 for the file, 2 for the input format and 3 for an engine that does not
// start.
std::optional<ServiceError> AudioRecorder::startRecording()
{
    if (m_isRecording) {
        printLine(QStringLiteral("⚠️ startRecording called while already recording – ignoring"));
        return std::nullopt;
    }
    // An engine kept from an earlier recording or from prepareEngine is used again, once its old
    // tap is off.
    if (m_audioEngine) {
        if (m_audioEngine->isRunning())
            m_audioEngine->stop();
        m_audioEngine->removeTap();
    } else {
        m_audioEngine = AudioInput::create();
    }

    AudioInputFormat format = m_audioEngine->inputFormat();
    if (!format.isValid()) {
        printLine(QStringLiteral("⚠️ Invalid format on existing engine, creating fresh engine..."));
        m_audioEngine = AudioInput::create();
        format = m_audioEngine->inputFormat();
        if (!format.isValid()) {
            printLine(QStringLiteral("⚠️ Invalid audio format even on fresh engine"));
            // The engine knows when the sound server or the input is missing; that is what the user reads.
            const QString reason = m_audioEngine->lastError();
            m_audioEngine.reset();
            m_isEngineReady = false;
            return ServiceError{errorDomain, 2,
                                reason.isEmpty() ? QStringLiteral("Invalid audio format - microphone may be in use. Please try again.")
                                                 : reason};
        }
    }

    if (!m_pcmOnlyMode) {
        if (!m_tempDir)
            m_tempDir = std::make_unique<QTemporaryDir>();
        const QString path = m_tempDir->isValid()
            ? m_tempDir->filePath(QStringLiteral("voice_%1.wav").arg(Scheduler::shared().now().toSecsSinceEpoch()))
            : QString();
        // An empty WAV is written up front, so a file that cannot be created is reported before
        // any sound is captured. finishFile writes it again with the samples.
        if (path.isEmpty() || !WavFile::write(path, {}, targetSampleRate, 1))
            return ServiceError{errorDomain, 1, QStringLiteral("Could not create the recording file.")};
        m_tempFileURL = path;
    }

    // Emptied before the tap goes in, so no sound of the previous recording leads this one. The
    // tap is installed before the engine starts, so the first buffers have somewhere to go.
    m_shared->pcmDataQueue.sync([this] { m_shared->pcmData.clear(); });
    installTap(format);
    m_audioEngine->prepare();
    QString startError;
    if (!m_audioEngine->start(&startError))
        return ServiceError{errorDomain, 3, startError};
    // An input that dies under the recording (the sound server went away) ends its sound there;
    // the stop hands over what came before, and the next start connects afresh.
    std::weak_ptr<Shared> weak = m_shared;
    m_audioEngine->setConfigurationChangeHandler([weak] {
        auto shared = weak.lock();
        AudioRecorder *self = shared ? shared->owner : nullptr;
        if (!self || !self->m_isRecording || !self->m_audioEngine)
            return;
        const QString reason = self->m_audioEngine->lastError();
        if (!reason.isEmpty())
            printLine(QStringLiteral("⚠️ Audio input lost while recording: ") + reason);
    });

    // Set only once the engine runs: each failed start above returns with the recorder still not
    // recording.
    m_isRecording = true;
    m_isEngineReady = true;
    m_recordingStartTime = Scheduler::shared().now();
    // The failure count is left alone here: clearing it at every start would keep two empty
    // recordings in a row from ever adding up to a reset. A recording with sound clears it.
    printLine(QStringLiteral("🎙️ Recording started (PCM-only mode: %1)")
                  .arg(m_pcmOnlyMode ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("🎙️ Input format: %1Hz, %2 channels").arg(rateText(format.sampleRate)).arg(format.channelCount));
    return std::nullopt;
}

// The part both stop methods share. The duration is taken before the engine is stopped and the
// start time dropped. The level callback is dropped too, so level reports still queued do nothing
// and the listener has to be set again for the next recording.
void AudioRecorder::stopCapture()
{
    if (m_recordingStartTime)
        m_audioDurationMs = int(m_recordingStartTime->msecsTo(Scheduler::shared().now()));
    if (m_audioEngine) {
        m_audioEngine->stop();
        m_audioEngine->removeTap();
    }
    m_isRecording = false;
    m_recordingStartTime.reset();
    m_shared->onAudioLevel = nullptr;
}

void AudioRecorder::finishFile(const QByteArray &pcm)
{
    if (m_tempFileURL)
        WavFile::write(*m_tempFileURL, pcm, targetSampleRate, 1);
}

AudioRecorder::StopResult AudioRecorder::stopRecordingWithPCM()
{
    if (!m_isRecording) {
        printLine(QStringLiteral("⚠️ stopRecordingWithPCM called but not recording"));
        return {};
    }
    stopCapture();
    // Waits its turn on the queue behind appends already made there, then takes a copy that a
    // later clear does not touch.
    const QByteArray pcm = m_shared->pcmDataQueue.syncValue<QByteArray>([this] { return m_shared->pcmData; });
    // 32000 is 16000 samples of 2 bytes a second; the division drops the fraction, so 48000 bytes
    // print as 1s.
    printLine(QStringLiteral("🎤 PCM data size: %1 bytes (%2s at 16kHz)").arg(pcm.size()).arg(pcm.size() / 32000));
    if (pcm.isEmpty()) {
        ++m_consecutiveFailures;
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
    if (!m_pcmOnlyMode)
        finishFile(pcm);
    return StopResult{m_tempFileURL, pcm};
}

// Hands back only the file's path. Unlike stopRecordingWithPCM it does not look at whether there
// was sound, so the failure count stays as it is.
std::optional<QString> AudioRecorder::stopRecording()
{
    if (!m_isRecording)
        return std::nullopt;
    stopCapture();
    if (!m_pcmOnlyMode)
        finishFile(m_shared->pcmDataQueue.syncValue<QByteArray>([this] { return m_shared->pcmData; }));
    return m_tempFileURL;
}

// Throws away the engine, the recording state and the collected samples, then has a new engine
// built. From another thread it only queues itself on the main thread and returns before anything
// is reset.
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
    if (m_audioEngine) {
        m_audioEngine->removeTap();
        m_audioEngine->stop();
        m_audioEngine.reset();
    }
    // Both flags must be down before prepareEngine: it returns at once when an engine counts as
    // ready, and drops the engine it built when a recording is running.
    m_isEngineReady = false;
    m_isRecording = false;
    m_shared->pcmDataQueue.sync([this] { m_shared->pcmData.clear(); });
    prepareEngine();
    printLine(QStringLiteral("✅ Audio engine reset complete"));
}

// Deletes the recording's file and forgets its path, so the caller must be done with the file by
// then. The samples in memory stay until the next start or reset.
void AudioRecorder::cleanup()
{
    if (m_tempFileURL) {
        QFile::remove(*m_tempFileURL);
        m_tempFileURL.reset();
    }
    m_audioDurationMs = 0;
}
