#include "personalisation/PersonalityService.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "voice/GraphemeText.h"
#include "voice/VoiceIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString personalityKey = QStringLiteral("vesk_user_personality");
}

PersonalityService &PersonalityService::shared()
{
    static PersonalityService instance;
    return instance;
}

void PersonalityService::refreshPersonality(const QString &userId, const QString &voiceProfileSummary,
                                            Completion completion)
{
    const QUrl url = Config::join(Config::backendURL(),
                                  QStringLiteral("/refresh-personality/") + QString::fromUtf8(QUrl::toPercentEncoding(userId)));
    if (!url.isValid() || url.scheme().isEmpty()) {
        completion(ServiceError{errorDomain, 10, QStringLiteral("Invalid URL")});
        return;
    }
    QJsonObject body{{QStringLiteral("user_id"), userId}, {QStringLiteral("voice_profile_summary"), voiceProfileSummary}};
    const QString current = UserDefaults::standard().stringForKey(personalityKey);
    if (!current.isEmpty())
        body.insert(QStringLiteral("current_personality"), current);

    NetworkRequest request(url, "POST", refreshTimeout);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Device-Id", VoiceIdentity::deviceId().toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &r) {
        if (r.error && !r.error->isHttpStatus()) {
            completion(ServiceError::from(*r.error));
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(r.response.body);
        if (!doc.isObject()) {
            completion(ServiceError{errorDomain, 11, QStringLiteral("Invalid response")});
            return;
        }
        const QJsonObject reply = doc.object();
        const QJsonValue success = reply.value(QStringLiteral("success"));
        const QJsonValue personality = reply.value(QStringLiteral("personality"));
        if (!success.isBool() || !success.toBool() || !personality.isString() || personality.toString().isEmpty()) {
            const QJsonValue error = reply.value(QStringLiteral("error"));
            completion(ServiceError{errorDomain, 12,
                                    error.isString() ? error.toString() : QStringLiteral("Refresh returned empty")});
            return;
        }
        const QString text = personality.toString();
        Dispatch::main([text] { UserDefaults::standard().setString(personalityKey, text); });
        Logger::shared().log(QStringLiteral("Personality"), LogLevel::info,
                             QStringLiteral("Personality refreshed: ") + GraphemeText::prefix(text, 80) + QStringLiteral("…"));
        completion(text);
    });
}
