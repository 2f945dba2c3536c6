/*
 * Gathers the device id, the Gemini key and the user's prompt and temperature settings from their
 * shared managers, turning the two maps into JSON objects with the same keys. Nothing is cached
 * here, so each call asks the manager again.
 */
#include "accounts/VoiceIdentity.h"

#include "core/DeviceIdManager.h"
#include "platform/GeminiKeyManager.h"
#include "core/UserPreferences.h"

QString VoiceIdentity::deviceId()
{
    return DeviceIdManager::shared().deviceId();
}

QString VoiceIdentity::geminiApiKey()
{
    return GeminiKeyManager::shared().knownApiKey();
}

QJsonObject VoiceIdentity::customPrompts()
{
    QJsonObject out;
    // Kept in a local so that begin() and end() belong to the same container.
    const auto prompts = UserPreferences::shared().customPrompts();
    for (auto it = prompts.begin(); it != prompts.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QJsonObject VoiceIdentity::modeTemperatures()
{
    QJsonObject out;
    const auto temperatures = UserPreferences::shared().modeTemperatures();
    for (auto it = temperatures.begin(); it != temperatures.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}
