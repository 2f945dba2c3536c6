#pragma once

#include <QString>

#include <optional>

// An event an agent reply may list or create.
struct AgentCalendarEvent {
    QString id;
    QString title;
    QString startTime;
    std::optional<QString> endTime;
    std::optional<QString> location;
    std::optional<QString> eventDescription;
};
