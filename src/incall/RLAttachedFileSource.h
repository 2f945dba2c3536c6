#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Where an attached document comes from; stored as its raw text.
enum class RLAttachedFileSource { local, drive };

QString rawValue(RLAttachedFileSource source);
std::optional<RLAttachedFileSource> attachedFileSourceFromRawValue(const QString &raw);
QJsonValue toJson(RLAttachedFileSource source);
std::optional<RLAttachedFileSource> attachedFileSourceFromJson(const QJsonValue &json);
