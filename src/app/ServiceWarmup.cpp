// Start of the local AI container, warm-up of the connections with retries, and readiness.
#include "app/ServiceWarmup.h"

#include "app/AppWindows.h"
#include "app/LoadingOverlayView.h"
#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "platform/TriggerKey.h"

#include <cstdio>

namespace {

// Writes UTF-8 so the emoji in the messages survive, and flushes at once so a line is not held
// back in the buffer when stdout is a pipe or file.
void say(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// Both services are kept as references, so they must outlive this object.
ServiceWarmup::ServiceWarmup(LocalServices &local, AppWindows &windows, QObject *parent)
    : QObject(parent)
    , m_local(local)
    , m_windows(windows)
{
}

ServiceWarmup::~ServiceWarmup()
{
    if (m_llmKeepAliveTimer)
        m_llmKeepAliveTimer->invalidate();
}

// Passing false does not undo an earlier true; it simply starts nothing.
void ServiceWarmup::setWarmWebEngine(bool on)
{
    if (on)
        m_webEngine.startWhenACallComes();
}

LoadingOverlayView *ServiceWarmup::loadingOverlay() const
{
    return m_loadingOverlay.data();
}

// The overlay is held weakly, as it deletes itself after its exit animation. Null is allowed and
// means that progress is not displayed; the start-up steps run all the same.
void ServiceWarmup::setLoadingOverlay(LoadingOverlayView *overlay)
{
    m_loadingOverlay = overlay;
    if (!overlay)
        return;
    QPointer<ServiceWarmup> self(this);
    // The button lives in the overlay, which may outlast this object, hence the guarded pointer
    // instead of this.
    overlay->onCheckAgain = [self] {
        if (self)
            self->m_local.checkDockerAgain();
    };
}

// Entry point for the first start and also for the restart after an error. Everything that follows
// is driven by the statuses passed to handleContainerStatus.
void ServiceWarmup::startDockerASRWithWarmup()
{
    if (m_loadingOverlay) {
        m_loadingOverlay->updateStatus(QStringLiteral("Starting Quovell Intelligence..."));
        m_loadingOverlay->updateServiceStatus(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    QPointer<ServiceWarmup> self(this);
    m_local.startContainer([self](const DockerASRStatus &status) {
        if (self)
            self->handleContainerStatus(status);
    });
}

// Turns one container status into overlay text and indicators; running and error also start
// further work. The overlay may be null, so the local helpers test it once for every case.
void ServiceWarmup::handleContainerStatus(const DockerASRStatus &status)
{
    LoadingOverlayView *overlay = m_loadingOverlay.data();
    auto say = [overlay](const QString &text) {
        if (overlay)
            overlay->updateStatus(text);
    };
    auto indicators = [overlay](std::optional<bool> asr, std::optional<bool> llm, std::optional<bool> agent,
                                std::optional<bool> backend) {
        if (overlay)
            overlay->updateServiceStatus(asr, llm, agent, backend);
    };
    // While Docker is awaited from the user, what to do and the way to look again; nothing otherwise,
    // and nothing while the user is still being asked (no text yet).
    auto waiting = [overlay](const std::optional<QString> &detail) {
        if (overlay)
            overlay->updateWaiting(detail);
    };
    const bool awaited = (status.kind == DockerASRStatus::dockerStopped || status.kind == DockerASRStatus::notInstalled)
        && !status.message.isEmpty();
    // Evaluated for every status, so moving on from a Docker wait, for example to
    // containerStarting, also hides the hint and its button.
    waiting(awaited ? std::optional<QString>(status.message) : std::nullopt);
    switch (status.kind) {
    case DockerASRStatus::notInstalled:
        say(status.message.isEmpty() ? QStringLiteral("📦 Docker not found — setting it up...")
                                     : QStringLiteral("📦 Waiting for Docker..."));
        // The three local services are marked as not ready, while the last argument, the cloud
        // service, gets no verdict because it does not run in the container.
        indicators(false, false, false, std::nullopt);
        break;
    case DockerASRStatus::installingDocker:
        say(QStringLiteral("📦 Installing Docker, please wait..."));
        break;
    case DockerASRStatus::dockerStopped:
        say(QStringLiteral("🐳 Waiting for Docker..."));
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
        // The warm-up is asynchronous: this call returns at once and the outcome arrives later in
        // onWarmupDone.
        warmupConnectionsWithRetry();
        // Exactly one keep-alive runs: a restart of the container replaces it.
        if (m_llmKeepAliveTimer)
            m_llmKeepAliveTimer->invalidate();
        // One request goes out immediately, since the repeating timer is set to an interval of 120
        // seconds.
        prewarmLLM();
        QPointer<ServiceWarmup> self(this);
        m_llmKeepAliveTimer = Scheduler::shared().every(120, [self] {
            if (self)
                self->prewarmLLM();
        });
        break;
    }
    case DockerASRStatus::stopped:
        say(QStringLiteral("Restarting services..."));
        indicators(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        break;
    case DockerASRStatus::error: {
        say("⚠️ " + status.message);
        QPointer<ServiceWarmup> self(this);
        // Tries the whole start again after two seconds. There is no limit on these restarts,
        // unlike the connection retries, which are counted.
        Scheduler::shared().after(2.0, [self] {
            if (self)
                self->startDockerASRWithWarmup();
        });
        break;
    }
    }
}

// Runs a single attempt; onWarmupDone decides whether to schedule another. It does not reset the
// retry count, so the count carries over from one attempt to the next.
void ServiceWarmup::warmupConnectionsWithRetry()
{
    if (m_loadingOverlay)
        m_loadingOverlay->updateStatus(QStringLiteral("Connecting to services..."));
    QPointer<ServiceWarmup> self(this);
    auto onStatus = [self](const ConnectionWarmupService::ServiceStatus &s) {
        // The overlay is looked up on each report, because it may have been released or destroyed
        // since the warm-up began.
        if (!self || !self->m_loadingOverlay)
            return;
        LoadingOverlayView *overlay = self->m_loadingOverlay;
        overlay->llmServiceDisplayName = QStringLiteral("Language Model");
        overlay->updateServiceStatus(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        overlay->updateServiceStatus(s.asrReady, s.llmReady, s.agentReady, s.backendReady);
    };
    m_local.warmup(onStatus, [self](bool success) {
        // The result may arrive on any thread, so it is moved to the main thread before the
        // guarded pointer is tested and any member is touched.
        Dispatch::main([self, success] {
            if (self)
                self->onWarmupDone(success);
        });
    });
}

void ServiceWarmup::onWarmupDone(bool success)
{
    QPointer<ServiceWarmup> self(this);
    if (success) {
        m_warmupRetryCount = 0;
        becomeReady("✅ Ready — Hold " + TriggerKey::name() + " to record", DesignColors::primary());
        if (m_loadingOverlay) {
            QPointer<LoadingOverlayView> overlay = m_loadingOverlay;
            // The member is cleared before the animation starts, so later statuses no longer write
            // to an overlay that is on its way out.
            m_loadingOverlay = nullptr;
            overlay->performRevealAnimation({});
        }
        return;
    }
    // Up to ten retries follow the first attempt, eleven attempts in all, before the application
    // is declared ready anyway.
    if (m_warmupRetryCount < maxWarmupRetries) {
        const int k = ++m_warmupRetryCount;
        if (m_loadingOverlay)
            m_loadingOverlay->updateStatus("Waiting for services... (" + QString::number(k) + "/"
                + QString::number(maxWarmupRetries) + ")");
        // The delay grows by half a second per retry up to a cap: 2.5 s for the first, 3.0 s for
        // the second, 5.0 s from the sixth on. Ten retries add 42.5 s of waiting in total.
        Scheduler::shared().after(warmupRetryDelay(k), [self] {
            if (self)
                self->warmupConnectionsWithRetry();
        });
        return;
    }
    // Starts the count afresh, so a later container start gets its full set of retries.
    m_warmupRetryCount = 0;
    becomeReady(QStringLiteral("⚠️ Some services may be slow"), DesignColors::orange());
    if (m_loadingOverlay) {
        QPointer<LoadingOverlayView> overlay = m_loadingOverlay;
        m_loadingOverlay = nullptr;
        overlay->dismiss({});
    }
}

void ServiceWarmup::becomeReady(const QString &statusText, const QColor &color)
{
    // Readiness follows the warm-up's outcome; the overlay only animates its own exit.
    const bool first = !m_isAppReady;
    m_isAppReady = true;
    // Only the first outcome sets the windows' status text; warm-ups after a container restart
    // leave it as it is, and readiness is not withdrawn.
    if (first)
        m_windows.updateStatus(statusText, color);
}

void ServiceWarmup::prewarmLLM()
{
    // The callback captures nothing, so it can run on any thread and even after this object is
    // gone. A failure is only printed; the next keep-alive tick tries again.
    m_local.prewarmLLM([](const QString &error) {
        if (error.isEmpty())
            say(QStringLiteral("🔥 LLM pre-warmed and ready"));
        else
            say("⚠️ LLM pre-warm failed: " + error);
    });
}
