#pragma once

#include "runtime/DockerASRStatus.h"
#include "voice/ConnectionWarmupService.h"

#include <QString>
#include <QUrl>

#include <functional>

// What the application delegate asks of the local services: the audio engine, the local AI
// container, the warm-up of the connections and presence.
class LocalServices {
public:
    using StatusHandler = std::function<void(const DockerASRStatus &)>;
    using WarmupStatusHandler = std::function<void(const ConnectionWarmupService::ServiceStatus &)>;

    virtual ~LocalServices() = default;

    virtual void prepareAudioEngine() = 0;
    virtual void startContainer(StatusHandler handler) = 0;
    // Does not wait for the container to stop.
    virtual void stopContainer() = 0;
    // Docker is missing or stopped: look for it again now (the handler of startContainer hears).
    virtual void checkDockerAgain() = 0;
    // done (any thread) with whether every service answered.
    virtual void warmup(WarmupStatusHandler onStatus, std::function<void(bool)> done) = 0;
    // Health request to the local model server; done (any thread) with the transport error or "".
    virtual void prewarmLLM(std::function<void(QString)> done) = 0;
    virtual void prewarmStream(const QUrl &url) = 0;
    // Opens a connection to the speech service for the next upload.
    virtual void prewarmSpeech(const QUrl &url) = 0;
    virtual void startPresence() = 0;
    virtual void stopPresence() = 0;
};
