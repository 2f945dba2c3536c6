/*
 * Reads and writes the user's profile, prompts and temperatures through the shared UserDefaults.
 * Structured values are kept as JSON bytes; a value of another type or one that does not parse
 * counts as absent. The map getters lay the stored entries over the built-in tables, so callers
 * find an entry for each built-in key, while the setters replace the stored map as a whole. The
 * hasCustom checks look at the stored entries alone and compare them with the same tables.
 */
#include "core/UserPreferences.h"

#include "core/UserDefaults.h"

#include <QJsonDocument>

#include <cmath>

namespace {
// The stored JSON object under `key`; none when there is no data or it is not an object.
std::optional<QJsonObject> storedObject(const QString &key)
{
    UserDefaults &d = UserDefaults::standard();
    // A value of another type under this key, even text holding valid JSON, counts as absent.
    if (d.typeOf(key) != UserDefaults::Type::Data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(d.dataForKey(key), &error);
    // A JSON array parses without error, so the object check is needed as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// None means nothing usable is stored; a stored "{}" gives an empty map instead. Both leave the
// defaults as they are in mergedTexts().
std::optional<QMap<QString, QString>> storedTexts(const QString &key)
{
    const auto object = storedObject(key);
    if (!object)
        return std::nullopt;
    QMap<QString, QString> map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString())
            return std::nullopt; // one bad value fails the whole map
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// Works as storedTexts() does, for numbers. Whole numbers such as 1 pass, but a number written as
// text ("0.5") fails the whole map.
std::optional<QMap<QString, double>> storedNumbers(const QString &key)
{
    const auto object = storedObject(key);
    if (!object)
        return std::nullopt;
    QMap<QString, double> map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
        map.insert(it.key(), it.value().toDouble());
    }
    return map;
}

// The JSON goes in as a QByteArray because storedObject() accepts only the Data type; stored as a
// QString it would not be read back.
void storeObject(const QString &key, const QJsonObject &object)
{
    UserDefaults::standard().set(key, QVariant(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Stored entries win over defaults with the same key, and stored keys without a default are kept.
// With only "email" stored, the result has that text and the defaults for the other modes.
QMap<QString, QString> mergedTexts(const QMap<QString, QString> &defaults, const QString &key)
{
    QMap<QString, QString> merged = defaults;
    if (const auto stored = storedTexts(key))
        merged.insert(*stored);
    return merged;
}

// Overwrites the earlier map: an entry missing from the new one is forgotten, and mergedTexts()
// then shows its default again.
void storeTexts(const QString &key, const QMap<QString, QString> &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), it.value());
    storeObject(key, o);
}
} // namespace

const QMap<QString, double> &UserPreferences::defaultModeTemperatures()
{
    static const QMap<QString, double> table{{"email", 0.3}, {"dictation", 0.0}, {"chat", 0.7}, {"compose", 0.8},
        {"notes", 0.3}, {"draw", 0.9}, {"search", 0.0}, {"command", 0.0}, {"ide_assist", 0.2}};
    return table;
}

// These texts are also the reference for hasCustomPrompt(). After a change to one, a stored copy
// of its former wording counts as custom and still takes its place in customPrompts().
const QMap<QString, QString> &UserPreferences::defaultModePrompts()
{
    static const QMap<QString, QString> table{
        {"email",
            "Clean up the spoken text and format it as a professional email. Remove speech artifacts, fix grammar, "
            "extract recipient name if mentioned, and sign with the user's name."},
        {"dictation",
            "Fix punctuation and capitalization only. Do NOT change any words. Do NOT add or remove content. Output "
            "the same text with proper punctuation."},
        {"chat",
            "Clean up spoken text into a natural chat message ready to send. Match the user's personality and "
            "communication style if provided. Keep it casual, concise, and true to the speaker's voice. Add emoji only "
            "if it fits their style. Output ONLY the message."},
        {"compose",
            "Transform spoken ideas into polished, expressive text. Use vivid language and maintain the speaker's "
            "voice. Expand on their ideas naturally."},
        {"notes",
            "Organize the spoken content into clear, structured notes. Use bullet points or numbered lists. Keep it "
            "professional and concise. Include all mentioned names, dates, and action items."},
        {"draw",
            "Transform the description into a detailed image generation prompt. Keep ALL original content and ideas. "
            "Expand with vivid visual details: colors, lighting, composition, style."},
        {"search",
            "Extract ONLY the search intent from the speech. Remove filler words like 'search for', 'look up', 'find "
            "me'. Keep the core search terms exactly as spoken. Output only the search query."},
        {"command",
            "Parse the spoken command into a structured action. Identify the action type (open app, volume, "
            "brightness, etc.) and extract the target parameter."},
        {"ide_assist",
            QString::fromUtf8(
                "Convert speech into a clean, well-formatted request for an AI coding assistant. Keep technical terms "
                "and file names intact. DO NOT write code — write the request or question clearly. Fix speech-to-text "
                "errors in technical terms. Output ONLY the cleaned request.")},
    };
    return table;
}

// Merged with the stored in-call prompts by rellumoPrompts(); the keys are separate from the
// dictation modes above.
const QMap<QString, QString> &UserPreferences::defaultRellumoPrompts()
{
    static const QMap<QString, QString> table{
        {"sales_call",
            "You are an AI assistant helping during a sales call. Provide real-time insights, suggest talking points, "
            "highlight objections, and recommend next steps. Be concise and actionable. Focus on understanding "
            "customer needs, identifying pain points, and suggesting solutions."},
        {"meeting",
            "You are an AI assistant helping during a meeting. Provide real-time insights, summarize key points, "
            "identify action items, and suggest follow-ups. Be concise and professional. Focus on capturing "
            "decisions, tracking agenda items, and ensuring nothing is missed."},
    };
    return table;
}

// The object has no fields of its own, so any other instance would read and write the same values.
UserPreferences &UserPreferences::shared()
{
    static UserPreferences preferences;
    return preferences;
}

bool UserPreferences::hasPersonality() const
{
    return !UserDefaults::standard().stringForKey(userPersonalityKey).isEmpty();
}

std::optional<QJsonObject> UserPreferences::userArchetypeJson() const
{
    return storedObject(userArchetypeKey);
}

void UserPreferences::setUserArchetypeJson(const std::optional<QJsonObject> &archetype)
{
    // Only none removes the key. An empty object is stored as "{}" and reads back as an object.
    if (archetype)
        storeObject(userArchetypeKey, *archetype);
    else
        UserDefaults::standard().removeObject(userArchetypeKey);
}

// Falls back from the location to the city and then to a fixed text, so the result is never empty.
// The stored country is not consulted.
QString UserPreferences::displayLocation() const
{
    UserDefaults &d = UserDefaults::standard();
    const QString location = d.stringForKey(userLocationKey);
    if (!location.isEmpty())
        return location;
    const QString city = d.stringForKey(userCityKey);
    return city.isEmpty() ? QStringLiteral("Location not set") : city;
}

// The result holds defaults too, so passing it back to setCustomPrompts() stores copies of them.
// hasCustomPrompt() still answers false for those, as it compares texts.
QMap<QString, QString> UserPreferences::customPrompts() const
{
    return mergedTexts(defaultModePrompts(), customPromptsKey);
}

void UserPreferences::setCustomPrompts(const QMap<QString, QString> &prompts)
{
    storeTexts(customPromptsKey, prompts);
}

bool UserPreferences::hasCustomPrompt(const QString &mode) const
{
    // Reads the stored map, not the merged one, where each built-in mode would be present.
    const auto stored = storedTexts(customPromptsKey);
    if (!stored || !stored->contains(mode))
        return false;
    const auto def = defaultModePrompts().find(mode);
    // For a mode without a built-in prompt, any stored text counts as custom.
    return def == defaultModePrompts().end() || *def != stored->value(mode);
}

// With {"chat": 0.2} stored, chat gives 0.2 instead of 0.7 and the other modes keep their
// defaults. If the stored map cannot be used, all defaults apply.
QMap<QString, double> UserPreferences::modeTemperatures() const
{
    QMap<QString, double> merged = defaultModeTemperatures();
    if (const auto stored = storedNumbers(modeTemperaturesKey))
        merged.insert(*stored);
    return merged;
}

void UserPreferences::setModeTemperatures(const QMap<QString, double> &temperatures)
{
    QJsonObject o;
    for (auto it = temperatures.begin(); it != temperatures.end(); ++it)
        o.insert(it.key(), it.value());
    storeObject(modeTemperaturesKey, o);
}

bool UserPreferences::hasCustomTemperature(const QString &mode) const
{
    const auto stored = storedNumbers(modeTemperaturesKey);
    if (!stored || !stored->contains(mode))
        return false;
    // A mode without a default is measured against 0.5. For email (0.3), a stored 0.31 is within
    // the margin and not custom, while 0.32 is.
    const double reference = defaultModeTemperatures().value(mode, 0.5);
    // The margin keeps 0.51 against 0.5 "not custom" despite binary rounding.
    return std::abs(stored->value(mode) - reference) > 0.01 + 1e-9;
}

QMap<QString, QString> UserPreferences::rellumoPrompts() const
{
    return mergedTexts(defaultRellumoPrompts(), rellumoPromptsKey);
}

void UserPreferences::setRellumoPrompts(const QMap<QString, QString> &prompts)
{
    storeTexts(rellumoPromptsKey, prompts);
}
