#pragma once

#include "platform/SystemAudioCapture.h"

#include <memory>

// Records the monitor of PulseAudio's default sink through a context on a threaded main loop of
// its own, and follows the default: when the server names another default sink (a headset plugged
// in) or the recorded sink goes away, the recording reopens on the new default's monitor. Qt
// Multimedia does not list monitor sources, hence libpulse.
class PulseSystemAudioCapture : public SystemAudioCapture {
public:
    PulseSystemAudioCapture();
    ~PulseSystemAudioCapture() override;

    bool start(Handler handler, EventHandler events, SystemAudioError *error) override;
    void stop() override;
    bool isAvailable() override;

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
