#pragma once

#include "core/Dispatch.h"
#include "platform/AudioInput.h"
#include "voice/ServiceError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

// Captures the default microphone and yields 16 kHz mono signed 16-bit little-endian PCM, with a
// smoothed input level from 0 to 1 while it records.
//
// Threads: every operation, and every change of the recorder's flags and engine, runs on the main
// thread; a reset asked for from another thread is carried over to it. Only the tap runs on the
// engine's thread; it touches nothing but the sample buffer (on "com.quovell.pcmdata") and the level.
class AudioRecorder {
public:
    struct StopResult {
        std::optional<QString> url; // the recording file, file mode only
        QByteArray pcmData;
    };

    static constexpr int targetSampleRate = 16000;
    static constexpr int tapBufferFrames = 4096;
    static constexpr int maxConsecutiveFailures = 2;
    static inline const QString errorDomain = QStringLiteral("AudioRecorder");

    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    // Builds an engine in the background so the first start is quick.
    void prepareEngine();
    // An error when capture cannot start; a start while recording is ignored.
    [[nodiscard]] std::optional<ServiceError> startRecording();
    StopResult stopRecordingWithPCM();
    // Stops without reading the samples; in file mode returns the finished WAV file.
    std::optional<QString> stopRecording();
    // Drops the engine and pre-warms a new one. Callable from any thread.
    void resetEngine();
    // Deletes the recording file, if any, and forgets the last duration.
    void cleanup();

    // Reads "pref_inputSensitivity" (0-100, 50 when missing) into the level gain, 2 to 8.
    static void applyPreferences();
    static float levelAmplification();

    // Receives the level on the main thread; cleared by every stop.
    void setOnAudioLevel(std::function<void(float)> callback);

    // In file mode a start also makes "voice_<seconds>.wav" in a private temporary folder and a
    // stop fills it with the recording.
    void setPcmOnlyMode(bool on) { m_pcmOnlyMode = on; }
    bool pcmOnlyMode() const { return m_pcmOnlyMode; }

    bool isRecording() const { return m_isRecording; }
    bool isEngineReady() const { return m_isEngineReady; }
    int audioDurationMs() const { return m_audioDurationMs; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    float currentLevel() const;
    std::optional<QString> tempFileURL() const { return m_tempFileURL; }
    AudioInput *audioEngine() const { return m_audioEngine.get(); }

    // The conversion of one input buffer: every (rate/16000)-th frame of the first channel,
    // clamped and scaled to 16 bits, appended to out. Returns the number of samples added.
    static int appendDownsampled(const AudioInputBuffer &buffer, double sampleRate, QByteArray &out);
    // Mean absolute amplitude of the first channel times the gain, at most 1.
    static float bufferLevel(const AudioInputBuffer &buffer, float amplification);

private:
    struct Shared;

    void installTap(const AudioInputFormat &format);
    void stopCapture();
    void finishFile(const QByteArray &pcm);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<AudioInput> m_audioEngine;
    bool m_isRecording = false;
    bool m_isEngineReady = false;
    bool m_pcmOnlyMode = true;
    std::optional<QDateTime> m_recordingStartTime;
    int m_audioDurationMs = 0;
    int m_consecutiveFailures = 0;
    std::optional<QString> m_tempFileURL;
    std::unique_ptr<QTemporaryDir> m_tempDir;
};
