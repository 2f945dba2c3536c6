#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The two sides of a call.
enum class RLAudioChannel {
    system,     // the other party, heard through the system's sound output
    microphone, // the user
};

QString rawValue(RLAudioChannel channel);
// Exact match of a raw value only.
std::optional<RLAudioChannel> audioChannelFromRawValue(const QString &raw);

inline size_t qHash(RLAudioChannel channel, size_t seed = 0)
{
    return qHash(rawValue(channel), seed);
}
