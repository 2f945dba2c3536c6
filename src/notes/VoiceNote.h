#pragma once

#include <QString>

#include <optional>

// A voice note as the backend keeps it; `content` is the note's text (its first line usually the
// title), `createdAt` an ISO 8601 date-time with or without fractional seconds.
struct VoiceNote {
    QString id;
    QString content;
    std::optional<QString> transcript;
    QString createdAt;
    std::optional<QString> updatedAt;
};
