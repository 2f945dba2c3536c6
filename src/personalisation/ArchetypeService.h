#pragma once

#include "personalisation/Archetype.h"
#include "core/ServiceError.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

// The user's archetype as last obtained from the backend (one five-minute entry for the whole
// process, whatever user id is asked for), and its reclassification.
// The cache is read from the voice pipeline's queues and written from the HTTP session's queue,
// so every access takes the lock.
class ArchetypeService {
public:
    using Outcome = std::variant<Archetype, ServiceError>;
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("ArchetypeService");
    static constexpr double classifyTimeout = 30.0;

    using ArchetypeCompletion = std::function<void(const Archetype &)>;

    static constexpr double cacheExpiry = 300.0;
    static constexpr double fetchTimeout = 10.0;
    // The built-in archetype served when the backend gives none.
    static const Archetype &defaultArchetype();

    static ArchetypeService &shared();

    // Always completes with an archetype: a fresh cache or the stored copy at once on the caller's
    // thread (the stored copy also starts one background fetch), else after GET /archetype/<id> on
    // the HTTP session's queue.
    void getArchetype(const QString &userId, ArchetypeCompletion completion);
    // The same, also telling why the backend's answer could not be used (empty when it could, or
    // when the answer came from the cache or the stored copy).
    using ReportingCompletion = std::function<void(const Archetype &, const QString &failure)>;
    void getArchetype(const QString &userId, ReportingCompletion completion);
    // The cache, else the stored copy, else the built-in default. Sends nothing.
    Archetype getCurrentArchetype() const;
    // The style prompt of the cache, else of the stored copy; none when neither exists.
    std::optional<QString> getStylePrompt() const;
    // True while the cache holds an archetype the backend marked as default or the built-in one.
    bool isDefault() const;
    std::optional<Archetype> cachedArchetype() const;
    std::optional<QDateTime> lastFetchTime() const;
    // Forgets the archetype held in memory (and the default flag); the stored copy stays.
    void clearCache();

    // POST /classify-archetype/<userId>; the completion runs exactly once, on the HTTP session's
    // queue (or at once when the address cannot be formed). A success is cached and stored.
    void classifyArchetype(const QString &userId, Completion completion);

    // The stored copy (UserPreferences' archetype entry): the archetype when it decodes, else none.
    static std::optional<Archetype> storedArchetype();
    // Stores the archetype, or removes the entry for none.
    static void setStoredArchetype(const std::optional<Archetype> &archetype);

    ArchetypeService() = default;

private:
    void handleClassification(const struct NetworkResult &result, const Completion &completion);
    void fetchArchetype(const QString &userId, ReportingCompletion completion);
    void handleFetch(const struct NetworkResult &result, const ReportingCompletion &completion);
    // Keeps a real archetype in the cache when there is one (cached, else stored); only without
    // either does the built-in default go in. Returns what the cache then holds.
    Archetype fallBack();

    mutable std::mutex m_mutex;
    std::optional<Archetype> m_cachedArchetype;
    std::optional<QDateTime> m_lastFetchTime;
    bool m_isDefault = false;
};
