#include "incall/RLAttachedFileSource.h"

QString rawValue(RLAttachedFileSource source)
{
    return source == RLAttachedFileSource::local ? QStringLiteral("local") : QStringLiteral("drive");
}

std::optional<RLAttachedFileSource> attachedFileSourceFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("local"))
        return RLAttachedFileSource::local;
    if (raw == QLatin1String("drive"))
        return RLAttachedFileSource::drive;
    return std::nullopt;
}

QJsonValue toJson(RLAttachedFileSource source)
{
    return rawValue(source);
}

std::optional<RLAttachedFileSource> attachedFileSourceFromJson(const QJsonValue &json)
{
    return json.isString() ? attachedFileSourceFromRawValue(json.toString()) : std::nullopt;
}
