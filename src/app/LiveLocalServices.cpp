/*
 * Forwards start-up and shutdown work to the recorder and container service it was given and to
 * process-wide services for the network, warm-up, calls and presence. Results come back through
 * the handlers passed in, and the object keeps no state beyond its two references.
 */
#include "app/LiveLocalServices.h"

#include "accounts/FirebaseAuthService.h"
#include "calls/CallService.h"
#include "calls/PresenceService.h"
#include "core/DeviceIdManager.h"
#include "core/Config.h"
#include "core/NetworkSession.h"
#include "core/SSEClient.h"
#include "platform/GeminiKeyManager.h"
#include "runtime/DockerASRService.h"
#include "recording/AudioRecorder.h"

namespace {
// Treats an empty token like a signed-out user, so a caller that gets a value can rely on it not
// being empty.
std::optional<QString> idToken()
{
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        return user->idToken;
    return std::nullopt;
}
} // namespace

LiveLocalServices::LiveLocalServices(AudioRecorder &recorder, DockerASRService *docker)
    : m_recorder(recorder)
    , m_docker(docker ? *docker : DockerASRService::shared())
{
}

void LiveLocalServices::prepareAudioEngine()
{
    m_recorder.prepareEngine();
}

void LiveLocalServices::startContainer(StatusHandler handler)
{
    m_docker.startService([handler](DockerASRStatus status) { handler(status); });
}

void LiveLocalServices::stopContainer()
{
    m_docker.stopService();
}

void LiveLocalServices::checkDockerAgain()
{
    m_docker.checkDockerAgain();
}

void LiveLocalServices::warmup(WarmupStatusHandler onStatus, std::function<void(bool)> done)
{
    auto &warmup = ConnectionWarmupService::shared();
    // The providers are installed before warmup() starts. They look the key and token up when
    // called, so a sign-in that finishes later is still picked up.
    warmup.apiKeyProvider = [] { return GeminiKeyManager::shared().knownApiKey(); };
    warmup.idTokenProvider = [] { return idToken(); };
    warmup.onStatusChange = std::move(onStatus);
    warmup.warmup(std::move(done));
}

void LiveLocalServices::prewarmLLM(std::function<void(QString)> done)
{
    NetworkSession::shared().get(Config::join(Config::llmHealthURL(), QStringLiteral("/health")),
        [done](const NetworkResult &result) { done(result.ok() ? QString() : result.error->description); }, 5.0);
}

void LiveLocalServices::prewarmStream(const QUrl &url)
{
    SSEClient::prewarm(url);
}

void LiveLocalServices::prewarmSpeech(const QUrl &url)
{
    NetworkSession::shared().prewarm(url);
}

void LiveLocalServices::startPresence()
{
    PresenceService::shared().startPresence();
    // Online means reachable: incoming calls are looked for from now on, not only once the calls
    // tab has been opened.
    CallService::shared().setCurrentUser(DeviceIdManager::shared().deviceId());
}

void LiveLocalServices::stopPresence()
{
    PresenceService::shared().stopPresence();
}
