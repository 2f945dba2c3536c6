/*
 * Maps the use case to its stored text and back. The reverse lookup tries each entry of
 * allRellumoUseCases against rawValue, so a case missing from that list could be written but not
 * read again.
 */
#include "incall/RLRellumoUseCase.h"

const QList<RLRellumoUseCase> &allRellumoUseCases()
{
    static const QList<RLRellumoUseCase> all{RLRellumoUseCase::salesCall, RLRellumoUseCase::meeting};
    return all;
}

QString rawValue(RLRellumoUseCase useCase)
{
    return useCase == RLRellumoUseCase::salesCall ? QStringLiteral("sales_call") : QStringLiteral("meeting");
}

std::optional<RLRellumoUseCase> rellumoUseCaseFromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive: "Meeting" finds nothing.
    for (RLRellumoUseCase c : allRellumoUseCases())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

QJsonValue toJson(RLRellumoUseCase useCase)
{
    return rawValue(useCase);
}

std::optional<RLRellumoUseCase> rellumoUseCaseFromJson(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return rellumoUseCaseFromRawValue(json.toString());
}
