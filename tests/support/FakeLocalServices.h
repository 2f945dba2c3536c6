#pragma once

#include "app/LocalServices.h"

#include <QList>

// Local services that record each start and keep the handlers the delegate hands over, so a test
// answers the container's states and the warm-ups itself.
class FakeLocalServices : public LocalServices {
public:
    explicit FakeLocalServices(std::function<void(const QString &)> log = {}) : m_log(std::move(log)) {}

    // Answer of the language-model health request ("" = healthy).
    QString llmError;

    // Runs as the container is asked to start.
    std::function<void()> onStartContainer;

    StatusHandler containerHandler;
    WarmupStatusHandler warmupStatusHandler;
    QList<std::function<void(bool)>> warmups;

    void prepareAudioEngine() override { log("prepareAudioEngine"); }
    void startContainer(StatusHandler handler) override
    {
        if (onStartContainer)
            onStartContainer();
        log("startContainer");
        containerHandler = std::move(handler);
    }
    void stopContainer() override { log("stopContainer"); }
    void checkDockerAgain() override { log("checkDockerAgain"); }
    void warmup(WarmupStatusHandler onStatus, std::function<void(bool)> done) override
    {
        log("warmup");
        warmupStatusHandler = std::move(onStatus);
        warmups << std::move(done);
    }
    void prewarmLLM(std::function<void(QString)> done) override
    {
        log("prewarmLLM");
        done(llmError);
    }
    void prewarmStream(const QUrl &url) override { log("prewarm:" + url.toString()); }
    void prewarmSpeech(const QUrl &url) override { log("prewarmSpeech:" + url.toString()); }
    void startPresence() override { log("startPresence"); }
    void stopPresence() override { log("stopPresence"); }

private:
    void log(const QString &call)
    {
        if (m_log)
            m_log(call);
    }
    std::function<void(const QString &)> m_log;
};
