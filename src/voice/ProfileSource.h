#pragma once

#include <QString>

#include <functional>
#include <optional>

// What a voice request reads of the user's profile, and the periodic refresh it asks for. The
// profile is kept above this area (personality, archetype, the voice profile of calls); the
// application hands the implementation in.
class ProfileSource {
public:
    virtual ~ProfileSource() = default;

    // The cached archetype's style prompt, else the stored one's; none when neither exists.
    virtual std::optional<QString> archetypeStylePrompt() const = 0;
    virtual QString voiceProfileSummary() const = 0;
    // Refreshes the personality and reclassifies the archetype; `done` runs, on any thread, once
    // the reclassification has answered.
    virtual void refreshProfiles(const QString &userId, const QString &summary, std::function<void()> done) = 0;
};
