/*
 * Probes four services side by side over HTTP and folds the answers into one status. warmup
 * creates a Run that the callbacks share; each check ends in one call of finish, which moves to
 * the main thread, stores the result, reports it and, after the fourth, sets isWarmedUp and calls
 * the completion. Before finishing, the language model check may go from the local to the hosted
 * model, and the backend check may try a second address. The callbacks capture this, so the
 * service has to outlive its requests.
 */
#include "voice/ConnectionWarmupService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Printed lines reach the log through the output capture, like every other progress line.
void say(const QString &line)
{
    // The flush makes the line visible at once even when stdout is redirected and therefore
    // buffered.
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

bool isOK200(const NetworkResult &r)
{
    // Stricter than a general success test: a 204, for instance, counts as not ready.
    return r.ok() && r.response.statusCode == 200;
}

// A transport failure names itself; another status code has no error to show.
QString failureText(const NetworkResult &r)
{
    if (r.error && !r.error->isHttpStatus())
        return r.error->description;
    return QStringLiteral("Unknown");
}

bool statusIsOk(const QByteArray &body)
{
    // A body that is not JSON gives a null document and so false; callers use this only to choose
    // the message, not to decide readiness.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() && doc.object().value("status").toString() == "ok";
}

} // namespace

// The state of one warmup, kept alive by the callbacks that hold it. remaining has to equal the
// number of checks started, each finishing once: with a higher count the completion would never
// run, with a lower one it would run early. It is changed only on the main thread, so it needs no
// lock.
struct ConnectionWarmupService::Run {
    int remaining = 4;
    std::function<void(bool)> completion;
};

ConnectionWarmupService &ConnectionWarmupService::shared()
{
    static ConnectionWarmupService service;
    return service;
}

ConnectionWarmupService::ConnectionWarmupService()
{
    // The key store is bound by the application; without it no hosted key is known.
    apiKeyProvider = [] { return QString(); };
    idTokenProvider = []() -> std::optional<QString> {
        if (auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    };
}

void ConnectionWarmupService::warmup(std::function<void(bool)> completion)
{
    // Cleared before any check starts, so a ready flag from an earlier run cannot count towards
    // this one.
    status = ServiceStatus{};
    say(QStringLiteral("🔥 Starting connection warmup..."));
    auto run = std::make_shared<Run>();
    run->completion = std::move(completion);
    checkASR(run);
    checkLLM(run);
    checkAgent(run);
    checkBackend(run);
}

void ConnectionWarmupService::finish(const std::shared_ptr<Run> &run, Check check, bool ready)
{
    auto apply = [this, run, check, ready] {
        switch (check) {
        case Check::asr: status.asrReady = ready; break;
        case Check::llm: status.llmReady = ready; break;
        case Check::agent: status.agentReady = ready; break;
        case Check::backend: status.backendReady = ready; break;
        }
        // The listener and the total both work from this copy, so a listener that changes status
        // does not alter the outcome.
        const ServiceStatus snapshot = status;
        if (onStatusChange)
            onStatusChange(snapshot);
        // Counts 4 down to 0: the first three results stop here and only the last goes on to the
        // total.
        if (--run->remaining > 0)
            return;
        isWarmedUp = snapshot.asrReady && snapshot.llmReady && snapshot.agentReady && snapshot.backendReady;
        if (isWarmedUp) {
            say(QStringLiteral("🔥 ✅ All connections warmed up and ready!"));
        } else {
            auto mark = [](bool ok) { return ok ? QStringLiteral("✅") : QStringLiteral("❌"); };
            say(QStringLiteral("🔥 ⚠️ Some connections failed to warm up"));
            say("   ASR: " + mark(snapshot.asrReady));
            say("   LLM: " + mark(snapshot.llmReady));
            say("   Agent: " + mark(snapshot.agentReady));
            say("   Backend: " + mark(snapshot.backendReady));
        }
        if (run->completion)
            run->completion(isWarmedUp);
    };
    // Results are written and read on the main thread only, in the order they arrive.
    Dispatch::main(apply);
}

void ConnectionWarmupService::checkASR(const std::shared_ptr<Run> &run)
{
    NetworkSession::shared().get(Config::asrURL(), [this, run](const NetworkResult &r) {
        if (isOK200(r))
            say(statusIsOk(r.response.body) ? QStringLiteral("🔥 ASR Engine ready (status: ok)")
                                            : QStringLiteral("🔥 ASR Engine ready"));
        else
            say("🔥 ASR Engine not ready: " + failureText(r));
        finish(run, Check::asr, isOK200(r));
    }, 10);
}

void ConnectionWarmupService::checkAgent(const std::shared_ptr<Run> &run)
{
    NetworkSession::shared().get(Config::join(Config::agentURL(), "/health"), [this, run](const NetworkResult &r) {
        if (isOK200(r))
            say(QStringLiteral("🔥 Agent Server ready"));
        else
            say("🔥 Agent Server not ready: " + failureText(r));
        finish(run, Check::agent, isOK200(r));
    }, 10);
}

void ConnectionWarmupService::setProvider(const QString &provider)
{
    // Written from the network queue's hop to the main thread only.
    llmProvider = provider;
    llmServiceDisplayName = "Natural language service (" + provider + ")";
}

void ConnectionWarmupService::checkLLM(const std::shared_ptr<Run> &run)
{
    const UserDefaults &defaults = UserDefaults::standard();
    // The type is checked first, so a missing preference or one stored as something other than a
    // Bool means no local model.
    const bool useLocal = defaults.typeOf("pref_useLocalLLM") == UserDefaults::Type::Bool
        && defaults.boolForKey("pref_useLocalLLM");
    // Read once before any request, so the fallback in the reply uses the same key and does not
    // call the provider from the network callback.
    const QString key = apiKeyProvider ? apiKeyProvider() : QString();

    if (useLocal) {
        const QUrl url = Config::join(Config::llmHealthURL(), "/health");
        NetworkSession::shared().get(url, [this, run, key](const NetworkResult &r) {
            if (isOK200(r)) {
                say(QStringLiteral("🔥 Natural language service ready (Local LLM)"));
                // Sent to the main thread ahead of finish, so the provider name is in place when
                // the status is reported.
                Dispatch::main([this] { setProvider("Local"); });
                finish(run, Check::llm, true);
                return;
            }
            say("🔥 Local LLM not ready: " + failureText(r));
            // A local model that was chosen but does not answer, with no key to fall back on, is a
            // failure; choosing no model at all, further down, is not.
            if (key.isEmpty()) {
                Dispatch::main([this] { setProvider("Local"); });
                finish(run, Check::llm, false);
                return;
            }
            warmupGemini(key, [this, run](bool ok) {
                // The name follows the model that answered; when both fail it goes back to the
                // local one the user chose.
                Dispatch::main([this, ok] { setProvider(ok ? "Gemini" : "Local"); });
                finish(run, Check::llm, ok);
            });
        }, 10);
        return;
    }
    if (!key.isEmpty()) {
        warmupGemini(key, [this, run](bool ok) {
            // The name is set even when the request failed, because no other model is configured
            // here.
            Dispatch::main([this] { setProvider("Gemini"); });
            finish(run, Check::llm, ok);
        });
        return;
    }
    // With nothing configured there is nothing to wait for, so the check counts as ready and does
    // not hold back the total. This branch runs inside the call of warmup, so setProvider is
    // called without a hop and warmup has to be called on the main thread.
    say(QStringLiteral("🔥 Natural language service disabled (no local LLM, no Gemini key)"));
    setProvider("Off");
    finish(run, Check::llm, true);
}

void ConnectionWarmupService::warmupGemini(const QString &key, std::function<void(bool)> done)
{
    // The hosted model is reached through the agent's "/process" with a tiny chat request, so this
    // check also fails when the agent is down. app_context is a string holding an empty JSON
    // object, not a nested object.
    QJsonObject body{{"transcript", "Say OK"}, {"mode", "chat"}, {"app_context", "{}"}, {"gemini_api_key", key},
        {"use_local_llm", false}};
    NetworkSession::shared().postJSON(Config::join(Config::agentURL(), "/process"), body,
        [done](const NetworkResult &r) {
            if (isOK200(r))
                say(QStringLiteral("🔥 Natural language service ready (Gemini)"));
            else
                say("🔥 Gemini warmup failed: " + failureText(r));
            done(isOK200(r));
        },
        25);
}

void ConnectionWarmupService::checkBackend(const std::shared_ptr<Run> &run)
{
    NetworkSession::shared().get(Config::backendURL(), [this, run](const NetworkResult &r) {
        if (isOK200(r)) {
            say(statusIsOk(r.response.body) ? QStringLiteral("🔥 Cloud Backend ready (status: ok)")
                                            : QStringLiteral("🔥 Cloud Backend ready"));
            finish(run, Check::backend, true);
            return;
        }
        say("🔥 Cloud Backend not ready: " + failureText(r));
        // finish is left to the second check, so the backend is still counted only once.
        checkBackendAuthenticated(run);
    }, 15);
}

void ConnectionWarmupService::checkBackendAuthenticated(const std::shared_ptr<Run> &run)
{
    // Without a token the profile request could not be authorised, so it is skipped and the
    // backend counts as ready.
    const std::optional<QString> token = idTokenProvider ? idTokenProvider() : std::nullopt;
    if (!token) {
        say(QStringLiteral("🔥 No auth token for backend warmup, but marking as ready (optional)"));
        finish(run, Check::backend, true);
        return;
    }
    NetworkRequest request = NetworkRequest::get(Config::join(Config::backendURL(), "/voice-profile"), 10);
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    NetworkSession::shared().send(request, [this, run](const NetworkResult &r) {
        // The backend is optional for start-up: only the message tells whether it answered.
        if (r.ok() && r.response.statusCode >= 200 && r.response.statusCode < 300)
            say(QStringLiteral("🔥 Cloud Backend profile endpoint ready"));
        else
            say("🔥 Cloud Backend check failed: " + failureText(r));
        finish(run, Check::backend, true);
    });
}
