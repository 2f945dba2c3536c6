#pragma once

#include <QString>

#include <optional>

// The speaker-change state of one side: a change is reported after two consecutive segments of
// the opposite gender.
struct RLSpeakerProfile {
    std::optional<QString> gender;
    int consecutiveDifferentCount = 0;
    int segmentCount = 0;

    void update(const std::optional<QString> &gender);
    bool checkSpeakerChange(const std::optional<QString> &newGender);
};
