#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One step of the research side panel's progress list.
struct ResearchStep {
    enum class StepType { thinking, searching, reading, analyzing, summarizing, complete };
    enum class StepStatus { inProgress, complete, failed };

    QUuid id;
    StepType type = StepType::thinking;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> url;
    QDateTime timestamp;
    StepStatus status = StepStatus::inProgress;

    // A new step: fresh id, in progress.
    static ResearchStep make(StepType type, const QString &title, std::optional<QString> detail,
                             std::optional<QString> url, const QDateTime &timestamp);
    // The stream's "step_type" text: the five known kinds, anything else is `complete`.
    static StepType typeFromText(const QString &text);
};
