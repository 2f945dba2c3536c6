#pragma once

#include "platform/AudioInput.h"

#include <memory>

// Records the sound server's default source through libpulse, on a threaded main loop of its own
// ("audioinput"), as 32-bit float in the tap's format (the server converts). Every format read
// asks the server for its default source afresh (a start right after it records what it found, a
// later one asks again), so a new default (a headset plugged in) is used at the next start, and a
// connection lost with the server is made again at the next call.
// Monitor sources do not count as inputs. While a source runs, the configuration-change handler
// hears once that the server went away, the source failed or the default source changed.
// Waits on the server are bounded (PulseClient::timeoutMs each). A stop first takes what the server had
// captured for the stream at that moment, waiting at most stopCatchUpMs for it.
class AudioInputPulse : public AudioInput {
public:
    static constexpr int stopCatchUpMs = 1000;

    AudioInputPulse();
    ~AudioInputPulse() override;

    AudioInputFormat inputFormat() override;
    void installTap(int bufferFrames, const AudioInputFormat &format, Tap tap) override;
    void removeTap() override;
    void prepare() override;
    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(ConfigurationChange handler) override;
    QString lastError() const override;

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
