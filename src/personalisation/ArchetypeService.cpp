#include "personalisation/ArchetypeService.h"

#include "core/Config.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "voice/ConsoleLine.h"

#include <QJsonDocument>

namespace {
const QString archetypeKey = QStringLiteral("vesk_user_archetype");
}

ArchetypeService &ArchetypeService::shared()
{
    static ArchetypeService instance;
    return instance;
}

std::optional<Archetype> ArchetypeService::cachedArchetype() const
{
    std::lock_guard lock(m_mutex);
    return m_cachedArchetype;
}

void ArchetypeService::resetCache()
{
    std::lock_guard lock(m_mutex);
    m_cachedArchetype.reset();
    m_lastFetchTime.reset();
}

std::optional<QDateTime> ArchetypeService::lastFetchTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFetchTime;
}

std::optional<Archetype> ArchetypeService::storedArchetype()
{
    const QByteArray data = UserDefaults::standard().dataForKey(archetypeKey);
    if (data.isEmpty())
        return std::nullopt;
    return Archetype::fromJsonData(data);
}

void ArchetypeService::store(const Archetype &archetype)
{
    UserDefaults::standard().set(archetypeKey, archetype.toJsonData());
}

void ArchetypeService::classifyArchetype(const QString &userId, Completion completion)
{
    // The id goes in as one path segment; device ids hold only letters, digits and "_".
    const QUrl url = Config::join(Config::backendURL(),
                                  QStringLiteral("/classify-archetype/") + QString::fromUtf8(QUrl::toPercentEncoding(userId)));
    if (!url.isValid() || url.scheme().isEmpty()) {
        completion(ServiceError{errorDomain, 1, QStringLiteral("Invalid URL")});
        return;
    }
    NetworkRequest request(url, "POST", classifyTimeout);
    NetworkSession::shared().send(request, [this, completion = std::move(completion)](const NetworkResult &r) {
        handleClassification(r, completion);
    });
}

void ArchetypeService::handleClassification(const NetworkResult &result, const Completion &completion)
{
    if (result.error && !result.error->isHttpStatus()) {
        printLine(QStringLiteral("❌ Failed to classify archetype: ") + result.error->description);
        completion(ServiceError::from(*result.error));
        return;
    }
    // The body decides, whatever the status.
    const QByteArray &body = result.response.body;
    if (body.isEmpty()) {
        completion(ServiceError{errorDomain, 2, QStringLiteral("No data received")});
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("❌ Failed to parse classification result: ") + parseError.errorString());
        completion(ServiceError{QStringLiteral("JSON"), int(parseError.error), parseError.errorString()});
        return;
    }
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(QStringLiteral("success"));
    const QJsonValue archetype = reply.value(QStringLiteral("archetype"));
    if (!doc.isObject() || reply.isEmpty() || !success.isBool() || !success.toBool() || !archetype.isObject()) {
        const QJsonValue error = reply.value(QStringLiteral("error"));
        completion(ServiceError{errorDomain, 3, error.isString() ? error.toString() : QStringLiteral("Classification failed")});
        return;
    }
    QString decodeError;
    const auto decoded = Archetype::fromJson(archetype.toObject(), &decodeError);
    if (!decoded) {
        printLine(QStringLiteral("❌ Failed to parse classification result: ") + decodeError);
        completion(ServiceError{errorDomain, 4, decodeError});
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_cachedArchetype = *decoded;
        m_lastFetchTime = Scheduler::shared().now();
    }
    store(*decoded);
    printLine(QStringLiteral("🎭 Archetype classified: ") + decoded->emoji + QLatin1Char(' ') + decoded->name);
    completion(*decoded);
}
