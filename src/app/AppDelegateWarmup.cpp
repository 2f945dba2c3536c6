// Start of the local AI container, warm-up of the connections with retries, and readiness.
#include "app/AppDelegate.h"

#include "app/LoadingOverlayView.h"
#include "core/Dispatch.h"
#include "design/DesignColors.h"

#include <cstdio>

namespace {

// The QByteArray from toUtf8() is a temporary that lives until the end of the full expression, so
// the pointer from constData() is valid for fputs but must not be stored.
void say(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    // stdout is usually block-buffered when redirected to a file or pipe, so without the flush a
    // line could show up much later.
    std::fflush(stdout);
}

} // namespace

// Entry point of the start-up chain: container status reports go to handleContainerStatus, whose
// running case begins the warm-up, and the warm-up ends in becomeReady. The error case calls this
// method again, so it has to tolerate repeated calls and an overlay that is already gone.
void AppDelegate::startDockerASRWithWarmup()
{
    if (loadingOverlay) {
        loadingOverlay->updateStatus(QStringLiteral("Starting Quovell Intelligence..."));
        loadingOverlay->updateServiceStatus(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    // The callback can outlive this object. A QPointer turns null when its QObject is destroyed,
    // so each deferred lambda captures one and tests it before use.
    QPointer<AppDelegate> self = weakSelf();
    m_services.local.startContainer([self](const DockerASRStatus &status) {
        if (self)
            self->handleContainerStatus(status);
    });
}

void AppDelegate::handleContainerStatus(const DockerASRStatus &status)
{
    LoadingOverlayView *overlay = loadingOverlay.data();
    // Hides the file-level say inside this method: text goes to the overlay here, not to stdout,
    // and is dropped once the overlay is gone.
    auto say = [overlay](const QString &text) {
        if (overlay)
            overlay->updateStatus(text);
    };
    auto indicators = [overlay](std::optional<bool> asr, std::optional<bool> llm, std::optional<bool> agent,
                                std::optional<bool> backend) {
        if (overlay)
            overlay->updateServiceStatus(asr, llm, agent, backend);
    };
    switch (status.kind) {
    case DockerASRStatus::notInstalled:
        say(QStringLiteral("📦 Docker not found — installing automatically..."));
        indicators(false, false, false, std::nullopt);
        break;
    case DockerASRStatus::installingDocker:
        say(QStringLiteral("📦 Installing Docker, please wait..."));
        break;
    case DockerASRStatus::dockerStopped:
        say(QStringLiteral("🐳 Starting Docker Desktop..."));
        indicators(false, false, false, std::nullopt);
        break;
    case DockerASRStatus::imagePulling:
        say(QStringLiteral("📥 Downloading AI models (first time)..."));
        break;
    case DockerASRStatus::containerStarting:
        say(QStringLiteral("Starting Quovell Intelligence..."));
        break;
    case DockerASRStatus::running: {
        say(QStringLiteral("Initializing AI models..."));
        warmupConnectionsWithRetry();
        // Exactly one keep-alive runs: a restart of the container replaces it.
        if (llmKeepAliveTimer)
            llmKeepAliveTimer->invalidate();
        // Runs once right away because the timer below is only for the repeats.
        prewarmLLM();
        QPointer<AppDelegate> self = weakSelf();
        llmKeepAliveTimer = Scheduler::shared().every(120, [self] {
            if (self)
                self->prewarmLLM();
        });
        break;
    }
    case DockerASRStatus::stopped:
        say(QStringLiteral("Restarting services..."));
        indicators(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        break;
    // Failure restarts the whole sequence after a delay. No counter limits this, so it repeats for
    // as long as errors are reported.
    case DockerASRStatus::error: {
        say("⚠️ " + status.message);
        QPointer<AppDelegate> self = weakSelf();
        Scheduler::shared().after(2.0, [self] {
            if (self)
                self->startDockerASRWithWarmup();
        });
        break;
    }
    }
}

// One attempt per call. A failure schedules the next call until maxWarmupRetries is used up; after
// that the app is declared ready anyway, with a warning text, so slow services never block
// start-up for good.
void AppDelegate::warmupConnectionsWithRetry()
{
    if (loadingOverlay)
        loadingOverlay->updateStatus(QStringLiteral("Connecting to services..."));
    QPointer<AppDelegate> self = weakSelf();
    auto onStatus = [self](const ConnectionWarmupService::ServiceStatus &s) {
        if (!self || !self->loadingOverlay)
            return;
        LoadingOverlayView *overlay = self->loadingOverlay;
        overlay->llmServiceDisplayName = QStringLiteral("Language Model");
        overlay->updateServiceStatus(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        overlay->updateServiceStatus(s.asrReady, s.llmReady, s.agentReady, s.backendReady);
    };
    m_services.local.warmup(onStatus, [self](bool success) {
        Dispatch::main([self, success] {
            // Tested again because the object may have been destroyed between the warm-up result
            // and this block running.
            if (!self)
                return;
            if (success) {
                self->warmupRetryCount = 0;
                self->becomeReady(QStringLiteral("✅ Ready — Hold fn 🌐 to record"), DesignColors::primary());
                if (self->loadingOverlay) {
                    QPointer<LoadingOverlayView> overlay = self->loadingOverlay;
                    // Cleared before the animation starts, so later status updates find no overlay
                    // and leave the departing one alone. The local pointer is what still reaches
                    // it.
                    self->loadingOverlay = nullptr;
                    overlay->performRevealAnimation({});
                }
                return;
            }
            if (self->warmupRetryCount < maxWarmupRetries) {
                // Incremented before use, so the text and the delay count from 1. With a maximum
                // of 3, failures one to three show 1/3, 2/3 and 3/3, and the fourth falls through
                // to the warning below.
                const int k = ++self->warmupRetryCount;
                if (self->loadingOverlay)
                    self->loadingOverlay->updateStatus("Waiting for services... (" + QString::number(k) + "/"
                        + QString::number(maxWarmupRetries) + ")");
                Scheduler::shared().after(warmupRetryDelay(k), [self] {
                    if (self)
                        self->warmupConnectionsWithRetry();
                });
                return;
            }
            // Reset so that a warm-up after a later container start gets its full number of
            // retries.
            self->warmupRetryCount = 0;
            self->becomeReady(QStringLiteral("⚠️ Some services may be slow"), DesignColors::orange());
            if (self->loadingOverlay) {
                QPointer<LoadingOverlayView> overlay = self->loadingOverlay;
                self->loadingOverlay = nullptr;
                overlay->dismiss({});
            }
        });
    });
}

// Only the first call sets the window text; a later warm-up, whatever its result, leaves it
// unchanged.
void AppDelegate::becomeReady(const QString &statusText, const QColor &color)
{
    // Readiness follows the warm-up's outcome; the overlay only animates its own exit.
    const bool first = !isAppReady;
    isAppReady = true;
    if (first)
        m_services.windows.updateStatus(statusText, color);
}

// Called on entering the running state and by the keep-alive timer. The result is only logged, so
// a failure affects neither readiness nor the retry count.
void AppDelegate::prewarmLLM()
{
    m_services.local.prewarmLLM([](const QString &error) {
        if (error.isEmpty())
            say(QStringLiteral("🔥 LLM pre-warmed and ready"));
        else
            say("⚠️ LLM pre-warm failed: " + error);
    });
}
