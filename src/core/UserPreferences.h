#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// Typed access to the user's profile, per-mode prompts and creativity, in-call prompts and setup
// state, all kept in UserDefaults::standard() under "vesk_" keys. Nothing is cached: every call
// reads or writes the defaults, so any thread may call.
class UserPreferences {
public:
    static inline const QString userNameKey = QStringLiteral("vesk_user_name");
    static inline const QString userLocationKey = QStringLiteral("vesk_user_location");
    static inline const QString userCityKey = QStringLiteral("vesk_user_city");
    static inline const QString userCountryKey = QStringLiteral("vesk_user_country");
    static inline const QString userTimezoneKey = QStringLiteral("vesk_user_timezone");
    static inline const QString userPersonalityKey = QStringLiteral("vesk_user_personality");
    static inline const QString userAboutMeTranscriptKey = QStringLiteral("vesk_user_about_me_transcript");
    static inline const QString userArchetypeKey = QStringLiteral("vesk_user_archetype");
    static inline const QString personalityTestCompletedKey = QStringLiteral("vesk_personality_test_completed");
    static inline const QString setupCompletedKey = QStringLiteral("vesk_setup_completed");
    static inline const QString customPromptsKey = QStringLiteral("vesk_custom_prompts");
    static inline const QString modeTemperaturesKey = QStringLiteral("vesk_mode_temperatures");
    static inline const QString rellumoPromptsKey = QStringLiteral("vesk_rellumo_prompts");

    static const QMap<QString, double> &defaultModeTemperatures();
    static const QMap<QString, QString> &defaultModePrompts();
    static const QMap<QString, QString> &defaultRellumoPrompts();

    static UserPreferences &shared();

    bool hasPersonality() const;

    // The archetype's JSON object as stored (data); none when absent or not a JSON object.
    // Read and written typed only through ArchetypeService::storedArchetype/setStoredArchetype.
    std::optional<QJsonObject> userArchetypeJson() const;
    // None removes the key.
    void setUserArchetypeJson(const std::optional<QJsonObject> &archetype);

    QString displayLocation() const;

    QMap<QString, QString> customPrompts() const;
    void setCustomPrompts(const QMap<QString, QString> &prompts);
    bool hasCustomPrompt(const QString &mode) const;

    QMap<QString, double> modeTemperatures() const;
    void setModeTemperatures(const QMap<QString, double> &temperatures);
    bool hasCustomTemperature(const QString &mode) const;

    QMap<QString, QString> rellumoPrompts() const;
    void setRellumoPrompts(const QMap<QString, QString> &prompts);
};
