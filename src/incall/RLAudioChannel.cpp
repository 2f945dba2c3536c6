#include "incall/RLAudioChannel.h"

QString rawValue(RLAudioChannel channel)
{
    return channel == RLAudioChannel::system ? QStringLiteral("system") : QStringLiteral("microphone");
}

std::optional<RLAudioChannel> audioChannelFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("system"))
        return RLAudioChannel::system;
    if (raw == QLatin1String("microphone"))
        return RLAudioChannel::microphone;
    return std::nullopt;
}
