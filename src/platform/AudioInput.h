#pragma once

#include <QString>

#include <functional>
#include <memory>

struct AudioInputFormat {
    double sampleRate = 0;
    int channelCount = 0;
    bool isValid() const { return sampleRate > 0 && channelCount != 0; }
};

// One buffer from the input device: interleaved 32-bit float samples. `data` is null when the
// buffer carries no float samples.
struct AudioInputBuffer {
    const float *data = nullptr;
    int channelCount = 1;
    int frameLength = 0;

    float firstChannel(int frame) const { return data[qsizetype(frame) * channelCount]; }
};

// A capture engine on the system's default input device, tapped in fixed-size buffers of float
// samples at the device's own rate. The tap runs on the engine's own thread; the last, partial
// buffer goes to it from stop(), on the stopping thread, while the engine's thread waits.
// Start, stop and tap changes are made from one thread at a time (the recorder's queue).
class AudioInput {
public:
    using Tap = std::function<void(const AudioInputBuffer &)>;
    using Factory = std::function<std::unique_ptr<AudioInput>()>;
    using ConfigurationChange = std::function<void()>;

    virtual ~AudioInput() = default;

    // The format the input delivers; invalid when no input device is usable (lastError() says why).
    virtual AudioInputFormat inputFormat() = 0;
    // Replaces any earlier tap; buffers of bufferFrames frames in the given format.
    virtual void installTap(int bufferFrames, const AudioInputFormat &format, Tap tap) = 0;
    virtual void removeTap() = 0;
    virtual void prepare() = 0;
    // False, with the reason in *error, when the device does not start.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called on the main thread when the default input changes or disappears, or when the running
    // source stops with an error. An empty handler removes it.
    virtual void setConfigurationChangeHandler(ConfigurationChange handler) = 0;
    // Why the last format read or start failed, or why the running source stopped; empty when
    // nothing failed.
    virtual QString lastError() const = 0;

    // A new engine of the current kind (the sound server's own client unless replaced).
    static std::unique_ptr<AudioInput> create();
    // Replaces the kind of engine made by create() (tests); an empty factory restores the default.
    static void setFactory(Factory factory);
};
