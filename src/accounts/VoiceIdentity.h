#pragma once

#include <QJsonObject>
#include <QString>

// What a voice request reads about the user and this device, gathered in one place.
class VoiceIdentity {
public:
    VoiceIdentity() = delete;

    static QString deviceId();
    static QString geminiApiKey();
    static QJsonObject customPrompts();    // mode → prompt
    static QJsonObject modeTemperatures(); // mode → temperature
};
