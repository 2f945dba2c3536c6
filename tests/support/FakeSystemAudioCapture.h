#pragma once

#include "platform/SystemAudioCapture.h"

#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The system's sound output in a test: makes SystemAudioCapture::create() return streams driven by
// this object for its lifetime. The test feeds buffers and events (on the feeding thread), can make
// starts fail or the capability check answer no, and can take the sound server away and back.
class FakeSystemAudioCapture {
public:
    FakeSystemAudioCapture();
    ~FakeSystemAudioCapture();

    void setStartError(std::optional<SystemAudioError> error);
    void setAvailable(bool available);

    // "start", "stop", "isAvailable", in order, over every stream made.
    QStringList calls() const;
    int streamsCreated() const;
    bool isRunning() const;

    // One buffer of exactly these samples to the running stream's handler.
    bool feedBuffer(const std::vector<float> &samples);
    // A buffer of `frames` samples all equal to `value`.
    bool feedConstant(float value, int frames = SystemAudioCapture::bufferFrames);

    // The running stream moved to another default output.
    bool changeDefault(const QString &output);
    // The server goes away: the running stream reports it and ends; starts fail with
    // serverDownError and the capability check answers no until serverBack().
    bool serverGone(const QString &reason);
    void serverBack();
    // While held, starts wait before they answer, as on a sound server that is slow to connect,
    // until releaseStarts(); startsWaiting() tells how many wait now.
    void holdStarts();
    void releaseStarts();
    int startsWaiting() const;
    // Worded as the sound server's client words it.
    static SystemAudioError serverDownError()
    {
        return {QStringLiteral("PulseAudio"), 6, QStringLiteral("The sound server is not available (Connection refused).")};
    }

private:
    class Stream;
    struct State {
        mutable std::mutex mutex;
        QStringList calls;
        std::optional<SystemAudioError> startError;
        bool available = true;
        bool serverDown = false;
        int created = 0;
        Stream *running = nullptr;
        SystemAudioCapture::Handler handler;
        SystemAudioCapture::EventHandler events;
        bool holdingStarts = false;
        int startsWaiting = 0;
        std::condition_variable startsReleased;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
