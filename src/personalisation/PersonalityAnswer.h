#pragma once

#include <QString>

#include <optional>

// The outcome of one test question: a recording, or none when the question was skipped.
struct PersonalityAnswer {
    int questionId = 0;
    std::optional<QString> audioURL;
    QString transcript;
    int durationMs = 0;
};
