#pragma once

#include "app/LocalServices.h"

class AudioRecorder;
class DockerASRService;

// The local services of the running application: forwards to the recorder's engine, the container
// service (the shared one unless another is given), the connection warm-up, the stream client's
// pre-warm and presence.
class LiveLocalServices : public LocalServices {
public:
    explicit LiveLocalServices(AudioRecorder &recorder, DockerASRService *docker = nullptr);

    void prepareAudioEngine() override;
    void startContainer(StatusHandler handler) override;
    void stopContainer() override;
    void checkDockerAgain() override;
    void warmup(WarmupStatusHandler onStatus, std::function<void(bool)> done) override;
    void prewarmLLM(std::function<void(QString)> done) override;
    void prewarmStream(const QUrl &url) override;
    void prewarmSpeech(const QUrl &url) override;
    void startPresence() override;
    void stopPresence() override;

private:
    AudioRecorder &m_recorder;
    DockerASRService &m_docker;
};
