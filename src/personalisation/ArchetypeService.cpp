/*
 * Supplies the user's archetype from memory, then from the preferences, then from the backend, and
 * keeps the first two up to date with replies. A failed fetch still delivers an archetype, chosen
 * by fallBack, along with a reason; a failed classification delivers an error instead. The mutex
 * guards the cached archetype, its fetch time and the default flag. It is released before any
 * completion runs, so a completion may call back into the service.
 */
#include "personalisation/ArchetypeService.h"

#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/UserPreferences.h"
#include "personalisation/PersonalisationBackend.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>

// The last resort when neither memory nor the preferences hold an archetype. fallBack puts it in
// the cache but does not write it to the preferences.
const Archetype &ArchetypeService::defaultArchetype()
{
    static const Archetype archetype{QStringLiteral("thoughtful_communicator"),
                                     QStringLiteral("The Thoughtful Communicator"),
                                     QStringLiteral("💭"),
                                     0.3,
                                     {QStringLiteral("balanced"), QStringLiteral("adaptable"), QStringLiteral("clear")},
                                     QStringLiteral("Be thorough but clear. Take time to explain well. "
                                                    "Balance detail with readability.")};
    return archetype;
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

// Clears memory only. The stored copy remains, so the next getArchetype can still answer from it,
// and a request already under way will fill the cache again when its reply arrives.
void ArchetypeService::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_cachedArchetype.reset();
    m_lastFetchTime.reset();
    m_isDefault = false;
}

bool ArchetypeService::isDefault() const
{
    std::lock_guard lock(m_mutex);
    return m_isDefault;
}

// Answers at once without a request and ignores the age of the cached value.
Archetype ArchetypeService::getCurrentArchetype() const
{
    if (const auto cached = cachedArchetype())
        return *cached;
    if (const auto stored = storedArchetype())
        return *stored;
    return defaultArchetype();
}

// Unlike getCurrentArchetype, this gives none while nothing is cached or stored. Once fallBack has
// cached the default, the default's prompt is returned.
std::optional<QString> ArchetypeService::getStylePrompt() const
{
    if (const auto cached = cachedArchetype())
        return cached->stylePrompt;
    if (const auto stored = storedArchetype())
        return stored->stylePrompt;
    return std::nullopt;
}

void ArchetypeService::getArchetype(const QString &userId, ArchetypeCompletion completion)
{
    // Naming ReportingCompletion selects the other overload; the failure text is dropped, so this
    // caller cannot tell a fallback from a real answer.
    getArchetype(userId, ReportingCompletion([completion = std::move(completion)](const Archetype &a, const QString &) {
        completion(a);
    }));
}

void ArchetypeService::getArchetype(const QString &userId, ReportingCompletion completion)
{
    const QDateTime now = Scheduler::shared().now();
    std::optional<Archetype> fresh;
    {
        std::lock_guard lock(m_mutex);
        // Both values are needed, because fallBack can fill the cache without setting a time. A
        // failure therefore never starts a new period of freshness, and a later call asks the
        // backend again.
        if (m_cachedArchetype && m_lastFetchTime && m_lastFetchTime->msecsTo(now) < qint64(cacheExpiry * 1000))
            fresh = m_cachedArchetype;
    }
    if (fresh) {
        completion(*fresh, QString());
        return;
    }
    if (const auto stored = storedArchetype()) {
        {
            std::lock_guard lock(m_mutex);
            // Setting the time along with the value makes calls during the refresh below use the
            // cache instead of each starting another request.
            m_cachedArchetype = *stored;
            m_lastFetchTime = now;
            m_isDefault = false;
        }
        // The caller gets the stored copy before the request is even sent, and its completion is
        // not called again when the refresh ends.
        completion(*stored, QString());
        // Refreshes the cache and the stored copy for later calls only.
        fetchArchetype(userId, [](const Archetype &, const QString &) {});
        return;
    }
    // Only with nothing fresh and nothing stored does the caller wait for the network.
    fetchArchetype(userId, std::move(completion));
}

void ArchetypeService::fetchArchetype(const QString &userId, ReportingCompletion completion)
{
    const QUrl url = PersonalisationBackend::url(QStringLiteral("/archetype/"), userId);
    if (url.isEmpty()) {
        completion(fallBack(), QStringLiteral("no backend address"));
        return;
    }
    // The callback holds a plain pointer to the service, which must outlive the request; the
    // instance from shared() lasts until the program ends.
    NetworkSession::shared().send(PersonalisationBackend::request(url, "GET", fetchTimeout),
                                  [this, completion = std::move(completion)](const NetworkResult &r) {
                                      handleFetch(r, completion);
                                  });
}

// Checks the reply in stages: transport, empty body, JSON syntax, the reply's own verdict, then
// the archetype's fields. Each stage that fails calls the completion once with fallBack's choice
// and returns, so the cache is filled from the reply only after all have passed.
void ArchetypeService::handleFetch(const NetworkResult &result, const ReportingCompletion &completion)
{
    // Only errors without an HTTP status end here; a reply with an error status goes on to have
    // its body read.
    if (result.error && !result.error->isHttpStatus()) {
        printLine(QStringLiteral("❌ Failed to fetch archetype: ") + result.error->description);
        completion(fallBack(), result.error->description);
        return;
    }
    // The body decides, whatever the status.
    const QByteArray &body = result.response.body;
    if (body.isEmpty()) {
        // An empty 503 reports "status 503", an empty 200 "empty reply".
        completion(fallBack(), result.response.statusCode >= 400 ? QStringLiteral("status %1").arg(result.response.statusCode)
                                                                  : QStringLiteral("empty reply"));
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("❌ Failed to parse archetype: ") + parseError.errorString());
        completion(fallBack(), result.response.statusCode >= 400 ? QStringLiteral("status %1").arg(result.response.statusCode)
                                                                  : QStringLiteral("unreadable reply"));
        return;
    }
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(QStringLiteral("success"));
    const QJsonValue archetype = reply.value(QStringLiteral("archetype"));
    // For a top-level array, object() is empty and the values are undefined, so the test fails
    // without a special case. "success" must be the boolean true; 1 or "true" does not count. With
    // success false, a 200 gives an empty failure text and a 404 gives "status 404".
    if (!doc.isObject() || reply.isEmpty() || !success.isBool() || !success.toBool() || !archetype.isObject()) {
        // A reply that says there is none yet is no failure; the default stands in.
        completion(fallBack(), result.response.statusCode >= 400 ? QStringLiteral("status %1").arg(result.response.statusCode)
                                                                  : QString());
        return;
    }
    QString decodeError;
    const auto decoded = Archetype::fromJson(archetype.toObject(), &decodeError);
    if (!decoded) {
        printLine(QStringLiteral("❌ Failed to parse archetype: ") + decodeError);
        completion(fallBack(), QStringLiteral("unreadable reply"));
        return;
    }
    const QJsonValue flag = reply.value(QStringLiteral("isDefault"));
    // A missing or non-boolean flag reads as false, so the archetype is treated as the user's own
    // and stored.
    const bool isDefault = flag.isBool() && flag.toBool();
    {
        std::lock_guard lock(m_mutex);
        m_cachedArchetype = *decoded;
        m_lastFetchTime = Scheduler::shared().now();
        m_isDefault = isDefault;
    }
    // A default stays in memory only, so it cannot overwrite an archetype of the user's own in the
    // preferences.
    if (!isDefault)
        setStoredArchetype(*decoded);
    printLine(QStringLiteral("🎭 Archetype loaded: ") + decoded->emoji + QLatin1Char(' ') + decoded->name +
              QStringLiteral(" (default: ") + (isDefault ? QStringLiteral("true") : QStringLiteral("false")) +
              QLatin1Char(')'));
    completion(*decoded, QString());
}

// Prefers a cached archetype that is not the default, then the stored one, then the built-in
// default. A cached default is thus replaced as soon as a stored archetype exists. The last two
// choices also go into the cache, with the flag set to match.
Archetype ArchetypeService::fallBack()
{
    // Read before locking, so the mutex is not held during the call into the preferences.
    const auto stored = storedArchetype();
    std::lock_guard lock(m_mutex);
    if (m_cachedArchetype && !m_isDefault)
        return *m_cachedArchetype;
    if (stored) {
        m_cachedArchetype = *stored;
        m_isDefault = false;
        return *stored;
    }
    m_cachedArchetype = defaultArchetype();
    m_isDefault = true;
    return defaultArchetype();
}

std::optional<QDateTime> ArchetypeService::lastFetchTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFetchTime;
}

// Nothing stored and a stored object that no longer decodes both give none, so callers move on to
// their next source.
std::optional<Archetype> ArchetypeService::storedArchetype()
{
    const auto json = UserPreferences::shared().userArchetypeJson();
    if (!json)
        return std::nullopt;
    return Archetype::fromJson(*json);
}

// Passing none hands the preferences an empty optional in place of the JSON.
void ArchetypeService::setStoredArchetype(const std::optional<Archetype> &archetype)
{
    UserPreferences::shared().setUserArchetypeJson(archetype ? std::optional(archetype->toJson()) : std::nullopt);
}

// Asks the backend for a new classification. In contrast to getArchetype, no substitute is
// offered: a failure reaches the caller as an error and leaves the cache and the stored copy as
// they were.
void ArchetypeService::classifyArchetype(const QString &userId, Completion completion)
{
    const QUrl url = PersonalisationBackend::url(QStringLiteral("/classify-archetype/"), userId);
    if (url.isEmpty()) {
        completion(ServiceError{errorDomain, 1, QStringLiteral("Invalid URL")});
        return;
    }
    NetworkSession::shared().send(PersonalisationBackend::request(url, "POST", classifyTimeout), [this, completion = std::move(completion)](const NetworkResult &r) {
        handleClassification(r, completion);
    });
}

// Goes through the same stages as handleFetch, but each failure has its own error: code 2 for an
// empty body, 3 for a refusal and 4 for an archetype that does not decode, after code 1 for a
// missing address. Syntax errors use the domain "JSON" with the parser's code.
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
        // The backend's own explanation is passed on when it is text; otherwise a general message
        // takes its place.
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
        // With the new time, getArchetype serves this result without a request until it expires.
        m_cachedArchetype = *decoded;
        m_lastFetchTime = Scheduler::shared().now();
    }
    // Stored before the completion runs, so a completion that reads the preferences already finds
    // the new archetype.
    setStoredArchetype(*decoded);
    printLine(QStringLiteral("🎭 Archetype classified: ") + decoded->emoji + QLatin1Char(' ') + decoded->name);
    completion(*decoded);
}
