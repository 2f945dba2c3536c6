/*
 * Looks up the voice requests' identity and prompt settings when asked and keeps no copy itself,
 * so a changed setting shows on the next call.
 */
#include "voice/VoiceIdentity.h"

#include "core/UserDefaults.h"
#include "personalisation/ArchetypeService.h"

#include <QJsonDocument>

namespace {
// Missing data, malformed JSON or a top-level array all give an empty object rather than an error.
QJsonObject jsonMap(const QString &key)
{
    return QJsonDocument::fromJson(UserDefaults::standard().dataForKey(key)).object();
}
} // namespace

QString VoiceIdentity::deviceId()
{
    return UserDefaults::standard().stringForKey(QStringLiteral("com.quovell.vesk.device_id"));
}

QString VoiceIdentity::geminiApiKey()
{
    return {};
}

QJsonObject VoiceIdentity::customPrompts()
{
    return jsonMap(QStringLiteral("vesk_custom_prompts"));
}

QJsonObject VoiceIdentity::modeTemperatures()
{
    return jsonMap(QStringLiteral("vesk_mode_temperatures"));
}

std::optional<QString> VoiceIdentity::archetypeStylePrompt()
{
    // The cached archetype wins over the stored one.
    if (const auto cached = ArchetypeService::shared().cachedArchetype())
        return cached->stylePrompt;
    if (const auto stored = ArchetypeService::storedArchetype())
        return stored->stylePrompt;
    return std::nullopt;
}
