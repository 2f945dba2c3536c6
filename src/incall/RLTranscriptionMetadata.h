#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The voice labels, duration and speaker of one transcribed segment. Labels are as the speech
// service sent them, prefixes included.
struct RLTranscriptionMetadata {
    double duration = 0; // seconds
    std::optional<QString> gender;
    std::optional<QString> age;
    std::optional<QString> emotion;
    std::optional<QString> intent;
    int speakerNumber = 1;
    bool speakerChanged = false;

    // "S2 1.5s MALE 30_45 HAPPY [QUESTION]": absent or empty labels are left out.
    QString displayString() const;
    // "duration" and the four labels unchanged (empty text when absent).
    QJsonObject loggingDict() const;
};
