/*
 * Reads the style prompt and voice profile summary straight from shared services, and refreshes
 * the personality and archetype on request. Refresh results are written to the log here and not
 * returned to the caller.
 */
#include "app/LiveProfileSource.h"

#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "incall/BehavioralProfileManager.h"
#include "personalisation/ArchetypeService.h"
#include "personalisation/PersonalityService.h"

namespace {
void note(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("ContinuousLearning"), level, message);
}
} // namespace

std::optional<QString> LiveProfileSource::archetypeStylePrompt() const
{
    return ArchetypeService::shared().getStylePrompt();
}

QString LiveProfileSource::voiceProfileSummary() const
{
    return BehavioralProfileManager::shared().voiceProfileSummary();
}

// Starts two independent requests. The personality one only logs its outcome, while done is tied
// to the archetype one, so done may run before the personality answer has arrived.
void LiveProfileSource::refreshProfiles(const QString &userId, const QString &summary, std::function<void()> done)
{
    PersonalityService::shared().refreshPersonality(userId, summary, [](const PersonalityService::Outcome &o) {
        if (const auto *text = std::get_if<QString>(&o))
            note(LogLevel::info, QStringLiteral("Personality refreshed: ") + GraphemeText::prefix(*text, 60) + QStringLiteral("…"));
        else
            note(LogLevel::warning, QStringLiteral("Personality refresh failed: ") + std::get<ServiceError>(o).description);
    });
    ArchetypeService::shared().classifyArchetype(userId, [done = std::move(done)](const ArchetypeService::Outcome &o) {
        if (const auto *a = std::get_if<Archetype>(&o))
            note(LogLevel::info, QStringLiteral("Archetype reclassified: ") + a->emoji + QLatin1Char(' ') + a->name);
        else
            note(LogLevel::warning,
                 QStringLiteral("Archetype reclassification failed: ") + std::get<ServiceError>(o).description);
        // Reached after success and failure alike, so a failed classification does not leave the
        // caller waiting.
        done();
    });
}
