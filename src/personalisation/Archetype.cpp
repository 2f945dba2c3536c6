/*
 * Writes an archetype as JSON and reads it back with every field checked. The byte-level functions
 * only wrap the object-level ones, so the key names and type rules live in toJson and fromJson,
 * which must change together. A reader returns either a complete record or none, with the reason
 * in the optional error text.
 */
#include "personalisation/Archetype.h"

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject Archetype::toJson() const
{
    return QJsonObject{{QStringLiteral("archetype_id"), archetypeId}, {QStringLiteral("name"), name},
                       {QStringLiteral("emoji"), emoji},          {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("traits"), QJsonArray::fromStringList(traits)},
                       {QStringLiteral("style_prompt"), stylePrompt}};
}

QByteArray Archetype::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Archetype> Archetype::fromJson(const QJsonObject &json, QString *error)
{
    // Lets each check fail in one statement; the error pointer may be null, and on success its
    // text is left untouched.
    auto fail = [error](const QString &why) -> std::optional<Archetype> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Archetype a;
    // Pairs each text key with the member it fills, so the four share one check and one message.
    const struct {
        const char *key;
        QString *field;
    } texts[] = {{"archetype_id", &a.archetypeId}, {"name", &a.name}, {"emoji", &a.emoji}, {"style_prompt", &a.stylePrompt}};
    for (const auto &t : texts) {
        const QJsonValue v = json.value(QLatin1String(t.key));
        if (!v.isString())
            return fail(QStringLiteral("The value for \"%1\" is missing or not text.").arg(QLatin1String(t.key)));
        *t.field = v.toString();
    }
    const QJsonValue confidence = json.value(QStringLiteral("confidence"));
    // Whole and fractional numbers both pass, and the range is not checked.
    if (!confidence.isDouble())
        return fail(QStringLiteral("The value for \"confidence\" is missing or not a number."));
    a.confidence = confidence.toDouble();
    const QJsonValue traits = json.value(QStringLiteral("traits"));
    if (!traits.isArray())
        return fail(QStringLiteral("The value for \"traits\" is missing or not a list."));
    // One element that is not text rejects the whole archetype; an empty list is accepted.
    for (const QJsonValue &t : traits.toArray()) {
        if (!t.isString())
            return fail(QStringLiteral("A trait is not text."));
        a.traits << t.toString();
    }
    return a;
}

std::optional<Archetype> Archetype::fromJsonData(const QByteArray &data, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (!doc.isObject()) {
        // Malformed input reports the parser's message. Valid JSON with another top level, such as
        // an array, has no parser error and needs its own text.
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("The data is not a JSON object.");
        return std::nullopt;
    }
    return fromJson(doc.object(), error);
}
