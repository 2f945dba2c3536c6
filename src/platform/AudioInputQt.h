#pragma once

#include "platform/AudioInput.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

class QAudioSource;
class QIODevice;

// Captures the default input through QAudioSource (PulseAudio) as 32-bit float at the device's
// preferred rate and channel count, and hands the tap whole buffers of the requested size.
// The source lives on a thread of its own; the tap runs there.
class AudioInputQt : public AudioInput {
public:
    AudioInputQt();
    ~AudioInputQt() override;

    AudioInputFormat inputFormat() override;
    void installTap(int bufferFrames, const AudioInputFormat &format, Tap tap) override;
    void removeTap() override;
    void prepare() override;
    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    void setConfigurationChangeHandler(ConfigurationChange handler) override;

private:
    void readAvailable(bool flushTail = false); // capture thread
    void stopOnThread();    // capture thread

    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
    AudioInputFormat m_format;
    int m_bufferFrames = 4096;
    std::mutex m_tapMutex;
    Tap m_tap;
    std::atomic<bool> m_running{false};

    // Watches the default input on the main thread for the configuration-change handler.
    struct DeviceWatch {
        ~DeviceWatch();
        void changed();      // main thread
        void sourceFailed(); // any thread
        std::mutex mutex;
        ConfigurationChange handler;
        QObject *watcher = nullptr; // a QMediaDevices on the main thread
        QByteArray defaultInputId;
    };
    std::shared_ptr<DeviceWatch> m_deviceWatch = std::make_shared<DeviceWatch>();
};
