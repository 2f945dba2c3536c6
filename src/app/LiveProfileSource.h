#pragma once

#include "voice/ProfileSource.h"

// The voice requests' profile from the process-wide services: the archetype and personality
// services and the voice profile that calls build.
class LiveProfileSource : public ProfileSource {
public:
    std::optional<QString> archetypeStylePrompt() const override;
    QString voiceProfileSummary() const override;
    void refreshProfiles(const QString &userId, const QString &summary, std::function<void()> done) override;
};
