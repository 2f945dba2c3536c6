/*
 * Creates progress steps with their own random id and maps the stream's step names to step types.
 */
#include "research/ResearchStep.h"

ResearchStep ResearchStep::make(StepType type, const QString &title, std::optional<QString> detail,
                                std::optional<QString> url, const QDateTime &timestamp)
{
    ResearchStep step;
    step.id = QUuid::createUuid();
    step.type = type;
    step.title = title;
    // Both optionals arrive by value, so they can be moved in without a second copy.
    step.detail = std::move(detail);
    step.url = std::move(url);
    step.timestamp = timestamp;
    return step;
}

ResearchStep::StepType ResearchStep::typeFromText(const QString &text)
{
    // The match is exact and minds case: "reading" gives reading, but "Reading" falls through to
    // complete.
    if (text == u"thinking")
        return StepType::thinking;
    if (text == u"searching")
        return StepType::searching;
    if (text == u"reading")
        return StepType::reading;
    if (text == u"analyzing")
        return StepType::analyzing;
    if (text == u"summarizing")
        return StepType::summarizing;
    return StepType::complete;
}
