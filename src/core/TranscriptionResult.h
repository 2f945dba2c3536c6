#pragma once

#include "core/AgentCalendarEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The outcome of one voice request.
struct TranscriptionResult {
    QString text;
    QString mode;
    bool autoDetected = false;
    QString transcript;
    bool isCommand = false;
    std::optional<QString> commandType;
    bool isVoiceResponse = false;
    std::optional<QByteArray> audioResponse;
    std::optional<QList<AgentCalendarEvent>> calendarEvents;
    std::optional<AgentCalendarEvent> createdEvent;
    std::optional<QString> shouldNavigate;
    // The actions the reply carried, each posted with replyId as it came.
    int actionCount = 0;
    QUuid replyId;
};
