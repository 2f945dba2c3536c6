#pragma once

#include "voice/ServiceError.h"

#include <QString>

#include <functional>
#include <variant>

// Asks the backend to revise the user's stored personality from the voice-profile summary.
class PersonalityService {
public:
    using Outcome = std::variant<QString, ServiceError>; // the new personality text, or why not
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("PersonalityService");
    static constexpr double refreshTimeout = 30.0;

    static PersonalityService &shared();

    // POST /refresh-personality/<userId>; the completion runs exactly once. A new text is stored
    // under "vesk_user_personality" on the main queue before the completion runs.
    void refreshPersonality(const QString &userId, const QString &voiceProfileSummary, Completion completion);
};
