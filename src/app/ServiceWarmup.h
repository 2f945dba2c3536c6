#pragma once

#include "app/LocalServices.h"
#include "app/WebEngineWarmup.h"
#include "core/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <algorithm>

class AppWindows;
class LoadingOverlayView;

// The start of the local AI container and the warm-up that follows each time it runs: the loading
// overlay tells each step, the connections are warmed up with retries, the application becomes
// ready (also when the retries are used up) and the local model server is kept warm every 120 s.
// Main thread only.
class ServiceWarmup : public QObject {
    Q_OBJECT
public:
    static constexpr int maxWarmupRetries = 10;
    static constexpr double warmupRetryDelay(int attempt) { return std::min(2.0 + 0.5 * attempt, 5.0); }

    ServiceWarmup(LocalServices &local, AppWindows &windows, QObject *parent = nullptr);
    ~ServiceWarmup() override;

    // The overlay the steps are told on, until the application is ready.
    void setLoadingOverlay(LoadingOverlayView *overlay);
    LoadingOverlayView *loadingOverlay() const;

    void startDockerASRWithWarmup();
    void handleContainerStatus(const DockerASRStatus &status);
    void warmupConnectionsWithRetry();
    void prewarmLLM();

    // Warm-up finished, successfully or after the last retry; gates recording.
    bool isAppReady() const { return m_isAppReady; }
    // The web engine is started once a call is on its way (the program; off by default, so views
    // are made only where a test asks for them).
    void setWarmWebEngine(bool on);
    const WebEngineWarmup &webEngineWarmup() const { return m_webEngine; }
    // Failed warm-ups since the last success.
    int warmupRetryCount() const { return m_warmupRetryCount; }
    bool isKeepAliveRunning() const { return bool(m_llmKeepAliveTimer); }

private:
    void onWarmupDone(bool success);
    void becomeReady(const QString &statusText, const QColor &color);

    LocalServices &m_local;
    AppWindows &m_windows;
    QPointer<LoadingOverlayView> m_loadingOverlay;
    bool m_isAppReady = false;
    int m_warmupRetryCount = 0;
    Timer m_llmKeepAliveTimer;
    WebEngineWarmup m_webEngine;
};
