#pragma once

#include "platform/SystemAudioCapture.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The system's sound output in a test: makes SystemAudioCapture::create() return streams driven by
// this object for its lifetime. The test feeds buffers (on the feeding thread) and can make starts
// fail or the capability check answer no.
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

private:
    class Stream;
    struct State {
        mutable std::mutex mutex;
        QStringList calls;
        std::optional<SystemAudioError> startError;
        bool available = true;
        int created = 0;
        Stream *running = nullptr;
        SystemAudioCapture::Handler handler;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
