#pragma once

#include "platform/AudioInput.h"

#include <QStringList>

#include <vector>

#include <memory>
#include <mutex>

class FakeAudioInputs;
class FakeAudioInputsLink;

// An input engine driven by the test through FakeAudioInputs: it records every call and delivers
// the buffers the test feeds to its tap, on the feeding thread.
class FakeAudioInput : public AudioInput {
public:
    explicit FakeAudioInput(std::shared_ptr<FakeAudioInputsLink> rig, int serial);
    ~FakeAudioInput() override;

    AudioInputFormat inputFormat() override;
    void installTap(int bufferFrames, const AudioInputFormat &format, Tap tap) override;
    void removeTap() override;
    void prepare() override;
    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(ConfigurationChange handler) override;
    QString lastError() const override;

    int serial() const { return m_serial; }
    QStringList calls() const;
    int tapBufferFrames() const;
    AudioInputFormat tapFormat() const;
    bool hasTap() const;
    // Hands one buffer to the tap, if one is installed and the engine runs.
    bool deliver(const AudioInputBuffer &buffer);
    // Runs the configuration-change handler, if one is set, on the calling thread.
    bool fireConfigurationChange();
    // The source dies under the running engine (the sound server went away): lastError() says
    // why and the configuration-change handler runs, as the real engine reports it.
    bool loseSource(const QString &reason);

private:
    void deliverInBuffers(const std::vector<float> &samples);

    std::shared_ptr<FakeAudioInputsLink> m_rig;
    int m_serial;
    mutable std::mutex m_mutex;
    QStringList m_calls;
    Tap m_tap;
    int m_bufferFrames = 0;
    AudioInputFormat m_tapFormat;
    bool m_running = false;
    ConfigurationChange m_configurationChange;
    QString m_lastError;
};
