#pragma once

#include <QString>

#include <functional>
#include <memory>

struct SystemAudioError {
    QString domain;
    int code = 0;
    QString description;
};

enum class SystemAudioEvent {
    // The default output changed: the recording moved to the new output, named in the detail.
    // Buffers before the event are the old output's, buffers after it the new one's.
    defaultChanged,
    // The stream ended for good (the sound server went away, no output is left): the detail is the
    // reason. Nothing follows; a new capture object reconnects.
    serverGone,
};

// Captures what the system's default output plays (the other party of a call) as 16 kHz mono float
// buffers of bufferFrames frames (a shorter one right before a defaultChanged event), delivered
// with the events on the layer's own thread "systemaudio". Our own playback is captured too.
class SystemAudioCapture {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int bufferFrames = 1024; // 64 ms

    using Handler = std::function<void(const float *samples, int frames)>;
    using EventHandler = std::function<void(SystemAudioEvent event, const QString &detail)>;
    using Factory = std::function<std::unique_ptr<SystemAudioCapture>()>;

    virtual ~SystemAudioCapture() = default;

    // Waits until the stream runs or fails (call it off the main thread). On failure *error holds
    // the sound server's error, or domain "Rellumo" code 2 when there is no sound output to capture.
    virtual bool start(Handler handler, EventHandler events, SystemAudioError *error) = 0;
    // No handler or event call begins after stop() returns. Never waits for the sound server.
    virtual void stop() = 0;
    // A sound server with a default output is reachable (waits on the server: off the main thread).
    virtual bool isAvailable() = 0;

    static std::unique_ptr<SystemAudioCapture> create();
    // Replaces the kind made by create() (tests); an empty factory restores PulseAudio's.
    static void setFactory(Factory factory);
};
