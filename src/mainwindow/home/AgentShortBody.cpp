/*
 * Turns a question typed or spoken at Home into a request for the agent. A caller first takes the
 * identity, passes it to the body builder together with the preferences, and then wraps the
 * finished JSON in a POST request. The builder works from its arguments alone, so the account and
 * key it writes are those of the moment the identity was taken.
 */
#include "mainwindow/home/AgentShortBody.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "platform/GeminiKeyManager.h"

#include <QJsonDocument>

AgentShortBody::Identity AgentShortBody::currentIdentity()
{
    Identity identity;
    if (const auto user = FirebaseAuthService::shared().currentUser())
        identity.localId = user->localId;
    identity.deviceId = DeviceIdManager::shared().deviceId();
    identity.geminiApiKey = GeminiKeyManager::shared().knownApiKey();
    return identity;
}

// Follows the same rule as "user_id" in build(), so the two have to change together.
QString AgentShortBody::currentUserId()
{
    if (const auto user = FirebaseAuthService::shared().currentUser())
        return user->localId;
    return DeviceIdManager::shared().deviceId();
}

QJsonObject AgentShortBody::build(const QString &transcript, const QString &mode, const UserDefaults &preferences,
                                  const Identity &identity)
{
    QJsonObject body{
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("user_id"), identity.localId.value_or(identity.deviceId)},
        {QStringLiteral("user_name"), preferences.stringForKey(QStringLiteral("vesk_user_name"))},
    };
    // The type is checked first, so a stored text or number counts as false instead of being
    // converted. The field itself is sent either way.
    const QString useLocal = QStringLiteral("pref_useLocalLLM");
    body.insert(QStringLiteral("use_local_llm"),
                preferences.typeOf(useLocal) == UserDefaults::Type::Bool && preferences.boolForKey(useLocal));
    if (!identity.geminiApiKey.isEmpty())
        body.insert(QStringLiteral("gemini_api_key"), identity.geminiApiKey);
    // Only the type decides here: an endpoint stored as empty text is still sent, while a missing
    // one leaves the field out.
    const QString endpoint = QStringLiteral("pref_llmEndpoint");
    if (preferences.typeOf(endpoint) == UserDefaults::Type::String)
        body.insert(QStringLiteral("custom_llm_url"), preferences.stringForKey(endpoint));
    return body;
}

NetworkRequest AgentShortBody::request(const QJsonObject &body, double timeout)
{
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/process/stream")), "POST", timeout);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}
