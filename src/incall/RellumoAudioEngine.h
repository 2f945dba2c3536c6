#pragma once

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "incall/RLAudioChannel.h"
#include "incall/RLAudioEngineDelegate.h"
#include "incall/RLVADConfig.h"
#include "platform/SystemAudioCapture.h"
#include "core/ServiceError.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioInput;
struct AudioInputBuffer;
class RLMicConverter;

// Captures both sides of a call (the microphone and the system's sound output), converts them to
// 16 kHz mono signed 16-bit PCM, and cuts each side into speech segments for its delegate.
// Made with std::make_shared: timers, taps and queued work hold it weakly.
class RellumoAudioEngine : public std::enable_shared_from_this<RellumoAudioEngine> {
public:
    using StartCompletion = std::function<void(std::optional<ServiceError> error)>;

    // While a side is locked its pending audio is capped at the newest 30 s.
    static constexpr qsizetype lockedBufferCap = 960000;
    // The system side unlocks itself after this long, later than the speech service's 30 s.
    static constexpr double systemTranscribeTimeoutSec = 35.0;

    RellumoAudioEngine();
    ~RellumoAudioEngine();

    void setDelegate(std::weak_ptr<RLAudioEngineDelegate> delegate);
    bool isCapturing() const { return m_isCapturing; }
    // Whether the side was lost and has not started again yet (main thread).
    bool isReconnecting(RLAudioChannel channel) const { return outage(channel).reconnecting; }
    const RLVADConfig &config() const { return m_config; }

    // Starts the microphone, then system audio, on a worker thread; `completion` runs on the main
    // thread with no error once both run (at once when already capturing).
    void startCapture(StartCompletion completion);
    void stopCapture();
    void resetState();
    // The delegate has finished with that side's segment.
    void markTranscriptionComplete(RLAudioChannel channel);
    // Queues one segmentation pass on the buffer queue.
    void processBufferedAudio();

    // System audio has a sound server with a default output to capture (waits on the server).
    static bool isSystemAudioAvailable();
    // A lost side not back after this long is reported to the delegate (reconnecting goes on).
    static constexpr double lostNoticeDelay = 2.0;
    // Attempts of one outage 2 s apart; from the limit on, one attempt every slowRetry seconds.
    static constexpr int reconnectLimit = 20;
    static constexpr double slowRetry = 10.0;

    // What the screens show while the system side cannot be heard.
    static QString cannotHearNotice(const QString &reason);
    // What the screens show while the microphone cannot be heard.
    static QString microphoneLostNotice(const QString &reason);
    // A system float sample as a signed 16-bit value (NaN is 0).
    static qint16 narrowSample(float sample);
    static float rms(const float *samples, int frames, int stride);
    // The system side's adaptive threshold over its recent loudness (the newest value included),
    // and whether a buffer of that loudness is speech against it.
    static float systemSpeechThreshold(const QList<float> &history);
    static bool isSystemSpeech(float rms, float threshold);

    // Blocks until every append and pass queued so far has run (tests, shutdown).
    void waitForBufferQueue();
    // What each side holds now (buffer queue). Tests and benchmarks.
    qsizetype pendingBytes(RLAudioChannel channel);
    // Appends converted bytes as the capture paths do (buffer queue); `speech`: the side's detector
    // counted them as speech. Tests and benchmarks.
    void appendAudio(RLAudioChannel channel, QByteArray bytes, bool speech);
    bool isLocked(RLAudioChannel channel) const;
    bool isSpeechActive(RLAudioChannel channel) const;
    QList<float> systemEnergyHistory() const;

private:
    // Keeps the new input only while the capture of `generation` still runs.
    std::optional<ServiceError> startMicrophoneCapture(quint64 generation);
    // Keeps the new stream only while the capture of `generation` still runs.
    std::optional<ServiceError> startSystemAudioCapture(quint64 generation);
    void releaseMicrophone();
    // The kept input and the end of its health checks; m_audioMutex held.
    std::unique_ptr<AudioInput> takeMicrophone();
    void processMicrophoneAudio(const AudioInputBuffer &buffer, RLMicConverter &converter);
    void processSystemAudio(const float *samples, int frames);
    // System side events: the layer's thread, then the main thread.
    void handleSystemAudioEvent(quint64 streamId, SystemAudioEvent event, const QString &detail);
    void cutSystemAtSwitch();
    void handleSystemAudioLost(quint64 streamId, const QString &reason, double delay);
    void handleMicConfigChange();
    // A side's outage: begun at its loss, one start attempt per call, ended by a start that works.
    void beginOutage(RLAudioChannel channel, const QString &reason, double delay);
    void reconnect(RLAudioChannel channel);
    void scheduleReconnection(RLAudioChannel channel, double delay, quint64 generation);
    void endOutage(RLAudioChannel channel);
    // Runs `start` on the start queue and `answered` on the main queue while the same capture runs.
    void startAgain(std::optional<ServiceError> (RellumoAudioEngine::*start)(quint64),
        std::function<void(RellumoAudioEngine &, quint64, const std::optional<ServiceError> &)> answered);
    void healthTick();
    void segmentationPass(double t);
    void appendOnQueue(RLAudioChannel channel, const QByteArray &bytes, bool speech);
    void deliverSegment(const QByteArray &segment, RLAudioChannel channel);
    void notifyStart(RLAudioChannel channel);
    double now() const;

    std::weak_ptr<RLAudioEngineDelegate> m_delegate; // main thread
    std::atomic<bool> m_isCapturing{false};
    const RLVADConfig m_config;

    // Audio objects: the start worker while starting, the main thread afterwards.
    std::mutex m_audioMutex;
    std::unique_ptr<AudioInput> m_micAudioEngine;
    std::unique_ptr<SystemAudioCapture> m_systemStream;
    quint64 m_systemStreamId = 0; // counts system starts; events of older streams are ignored
    quint64 m_captureGeneration = 0; // counts stops; a reconnection of an earlier capture is dropped
    Timer m_micHealthTimer;
    Timer m_segmentationTimer; // main thread

    // A side's reconnection, main thread.
    struct Outage {
        bool reconnecting = false; // lost: an attempt is under way or due
        int count = 0;             // attempts since the loss
        QString reason;            // why the side cannot be heard
        Timer notice;              // tells the delegate when the side stays away
    };
    Outage m_micOutage;
    Outage m_systemOutage;
    Outage &outage(RLAudioChannel channel) { return channel == RLAudioChannel::system ? m_systemOutage : m_micOutage; }
    const Outage &outage(RLAudioChannel channel) const
    {
        return channel == RLAudioChannel::system ? m_systemOutage : m_micOutage;
    }

    // Buffer queue only.
    QByteArray m_micAudioBuffer;
    QByteArray m_systemAudioBuffer;
    bool m_micCapLogged = false;
    bool m_systemCapLogged = false;
    // Whether any append to that side's buffer was speech; a buffer without speech is never sent.
    bool m_micHasSpeech = false;
    bool m_systemHasSpeech = false;
    // System audio from before a change of output, cut there and sent before anything newer.
    QByteArray m_systemSwitchCut;
    bool m_systemSwitchCutHasSpeech = false;

    // Guarded by m_lock: voice activity, locks and times (seconds of Scheduler uptime).
    mutable std::mutex m_lock;
    bool m_micSpeechActive = false;
    std::optional<double> m_micSpeechStartTime;
    std::optional<double> m_micSilenceStartTime;
    int m_micSilenceFrames = 0;
    qint64 m_debugMicFrameCount = 0;
    bool m_systemSpeechActive = false;
    QList<float> m_systemEnergyHistory;
    std::optional<double> m_lastSystemSegmentTime;
    int m_systemSilenceFrameCount = 0;
    bool m_isMicTranscribing = false;
    bool m_isSystemTranscribing = false;
    std::optional<double> m_micTranscribeStartTime;
    std::optional<double> m_systemTranscribeStartTime;
    std::optional<double> m_lastMicSegmentTime;
    std::optional<double> m_lastMicBufferTime;
    std::optional<double> m_lastSystemBufferTime;

    SerialQueue m_startQueue{QStringLiteral("com.quovell.audiostart")};
    // Declared last: destroyed first, so its blocks never see the fields above gone.
    SerialQueue m_bufferQueue{QStringLiteral("com.quovell.audiobuffer")};
};
