#pragma once

#include "personalisation/Archetype.h"
#include "voice/ServiceError.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

// The user's archetype as last obtained from the backend, and its reclassification.
// The cache is read from the voice pipeline's queues and written from the HTTP session's queue,
// so every access takes the lock.
class ArchetypeService {
public:
    using Outcome = std::variant<Archetype, ServiceError>;
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("ArchetypeService");
    static constexpr double classifyTimeout = 30.0;

    static ArchetypeService &shared();

    std::optional<Archetype> cachedArchetype() const;
    std::optional<QDateTime> lastFetchTime() const;
    // Forgets the archetype held in memory; the stored copy stays.
    void resetCache();

    // POST /classify-archetype/<userId>; the completion runs exactly once, on the HTTP session's
    // queue (or at once when the address cannot be formed). A success is cached and stored.
    void classifyArchetype(const QString &userId, Completion completion);

    // The stored copy under "vesk_user_archetype", if it decodes.
    static std::optional<Archetype> storedArchetype();
    static void store(const Archetype &archetype);

    ArchetypeService() = default;

private:
    void handleClassification(const struct NetworkResult &result, const Completion &completion);

    mutable std::mutex m_mutex;
    std::optional<Archetype> m_cachedArchetype;
    std::optional<QDateTime> m_lastFetchTime;
};
