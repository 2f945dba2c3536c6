#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The kind of conversation the user is in; stored as its raw text.
enum class RLRellumoUseCase { salesCall, meeting };

const QList<RLRellumoUseCase> &allRellumoUseCases();
QString rawValue(RLRellumoUseCase useCase);
std::optional<RLRellumoUseCase> rellumoUseCaseFromRawValue(const QString &raw);

QJsonValue toJson(RLRellumoUseCase useCase);
// A JSON string holding a raw value; anything else is an error (no value).
std::optional<RLRellumoUseCase> rellumoUseCaseFromJson(const QJsonValue &json);
