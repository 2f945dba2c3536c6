#pragma once

#include "core/Dispatch.h"
#include "platform/AudioInput.h"
#include "core/ServiceError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Captures the default microphone and yields 16 kHz mono signed 16-bit little-endian PCM, with a
// smoothed input level from 0 to 1 while it records.
//
// Threads: the recorder is used from the main thread. Everything that talks to the sound server
// (format reads, starts, engine builds) runs in order on the recorder's own serial queue
// ("com.quovell.audiorecorder"), and outcomes come back on the main queue. A stop runs there too,
// after a pending start, and hands over everything the server had captured when it was asked. The
// tap runs on the engine's thread; it touches nothing but the sample buffer (on
// "com.quovell.pcmdata") and the level.
class AudioRecorder {
public:
    struct StopResult {
        std::optional<QString> url; // the recording file, file mode only
        QByteArray pcmData;
    };
    using StartDone = std::function<void(std::optional<ServiceError>)>;
    using StopDone = std::function<void(StopResult)>;
    using FileStopDone = std::function<void(std::optional<QString>)>;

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
    // done gets an error when capture cannot start. A start while recording, or while another
    // start is pending, makes no second recording: done gets that start's outcome.
    void startRecording(StartDone done);
    // done gets what was recorded, from the main queue.
    void stopRecordingWithPCM(StopDone done);
    // Stops without handing over the samples; in file mode done gets the finished WAV file.
    void stopRecording(FileStopDone done);
    // Drops the engine and pre-warms a new one. Callable from any thread.
    void resetEngine();
    // Deletes the recording file, if any, and forgets the last duration.
    void cleanup();

    // Reads "pref_inputSensitivity" (0-100, 50 when missing) into the level gain, 2 to 8.
    static void applyPreferences();
    static float levelAmplification();

    // Receives the level on the main thread; cleared by every stop.
    void setOnAudioLevel(std::function<void(float)> callback);
    // Told on the main thread, with the reason, when the input dies under a running recording.
    void setOnInputLost(std::function<void(const QString &reason)> callback);

    // In file mode a start also makes "voice_<seconds>.wav" in a private temporary folder and a
    // stop fills it with the recording.
    void setPcmOnlyMode(bool on) { m_pcmOnlyMode = on; }
    bool pcmOnlyMode() const { return m_pcmOnlyMode; }

    // Started and not yet asked to stop.
    bool isRecording() const { return m_state == State::recording; }
    // A start was asked for and its outcome has not arrived yet.
    bool isStarting() const { return m_state == State::starting; }
    bool isEngineReady() const { return m_isEngineReady; }
    int audioDurationMs() const { return m_audioDurationMs; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    float currentLevel() const;
    std::optional<QString> tempFileURL() const { return m_tempFileURL; }
    // The engine the last start or pre-warm reported; for comparisons only, it is used on the
    // recorder's queue.
    AudioInput *audioEngine() const { return m_audioEngine; }

    // The conversion of one input buffer: every (rate/16000)-th frame of the first channel,
    // clamped and scaled to 16 bits, appended to out. Returns the number of samples added.
    static int appendDownsampled(const AudioInputBuffer &buffer, double sampleRate, QByteArray &out);
    // Mean absolute amplitude of the first channel times the gain, at most 1.
    static float bufferLevel(const AudioInputBuffer &buffer, float amplification);

private:
    struct Shared;
    struct Worker;
    struct Started;
    struct Stopped;
    enum class State { idle, starting, recording };

    static void installTap(const std::shared_ptr<Shared> &owner, AudioInput &engine, const AudioInputFormat &format);
    static Started startOnQueue(Worker &w, const std::shared_ptr<Shared> &shared, bool pcmOnly, qint64 stamp);
    void startLanded(const Started &outcome);
    static Stopped stopEngine(Worker &w, const std::shared_ptr<Shared> &shared, bool active, bool withPCM, bool pcmOnly);
    void queueStop(bool withPCM, StopDone done);
    void stopLanded(const Stopped &outcome, const StopDone &done);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Worker> m_worker;
    State m_state = State::idle;
    quint64 m_startSerial = 0;
    QList<StartDone> m_startWaiters; // of the start numbered m_startSerial
    AudioInput *m_audioEngine = nullptr;
    bool m_isEngineReady = false;
    bool m_pcmOnlyMode = true;
    std::optional<QDateTime> m_recordingStartTime;
    int m_audioDurationMs = 0;
    int m_consecutiveFailures = 0;
    std::optional<QString> m_tempFileURL;
};
