#pragma once

#include <QString>

#include <functional>
#include <memory>

struct SystemAudioError {
    QString domain;
    int code = 0;
    QString description;
};

// Captures what the system plays (the other party of a call) as 16 kHz mono float buffers of
// bufferFrames frames, delivered on the layer's own thread "com.quovell.systemaudio".
// Our own playback is captured too.
class SystemAudioCapture {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int bufferFrames = 1024; // 64 ms

    using Handler = std::function<void(const float *samples, int frames)>;
    using Factory = std::function<std::unique_ptr<SystemAudioCapture>()>;

    virtual ~SystemAudioCapture() = default;

    // Waits until the stream runs or fails (call it off the main thread). On failure *error holds
    // the sound server's error, or domain "Rellumo" code 2 when there is no sound output to capture.
    virtual bool start(Handler handler, SystemAudioError *error) = 0;
    // No handler call begins after stop() returns. Never waits for the sound server.
    virtual void stop() = 0;
    // A sound server with a default output is reachable (waits on the server: off the main thread).
    virtual bool isAvailable() = 0;

    static std::unique_ptr<SystemAudioCapture> create();
    // Replaces the kind made by create() (tests); an empty factory restores PulseAudio's.
    static void setFactory(Factory factory);
};
