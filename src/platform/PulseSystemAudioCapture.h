#pragma once

#include "platform/SystemAudioCapture.h"

#include <memory>

// Reads the monitor of PulseAudio's default sink ("@DEFAULT_MONITOR@") through the simple API on a
// thread of its own. Qt Multimedia does not list monitor sources, hence libpulse.
class PulseSystemAudioCapture : public SystemAudioCapture {
public:
    PulseSystemAudioCapture();
    ~PulseSystemAudioCapture() override;

    bool start(Handler handler, SystemAudioError *error) override;
    void stop() override;
    bool isAvailable() override;

private:
    struct Reader;
    std::shared_ptr<Reader> m_reader;
};
