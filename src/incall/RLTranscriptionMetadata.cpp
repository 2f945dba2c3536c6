/*
 * Renders a segment's metadata as a short line for reading and as a JSON object for logs. The line
 * drops label prefixes and skips missing labels; the object keeps the prefixes and has an entry
 * for each label even when it is missing.
 */
#include "incall/RLTranscriptionMetadata.h"

QString RLTranscriptionMetadata::displayString() const
{
    QStringList parts{QStringLiteral("S%1").arg(speakerNumber), QString::asprintf("%.1fs", duration)};
    auto add = [&parts](const std::optional<QString> &label, const char *prefix, bool bracketed = false) {
        if (!label || label->isEmpty())
            return;
        // Works on a copy, so the stored label keeps its prefix for loggingDict.
        const QString text = QString(*label).remove(QLatin1String(prefix));
        parts << (bracketed ? QLatin1Char('[') + text + QLatin1Char(']') : text);
    };
    add(gender, "GENDER_");
    add(age, "AGE_");
    add(emotion, "EMOTION_");
    add(intent, "INTENT_", true);
    return parts.join(QLatin1Char(' '));
}

QJsonObject RLTranscriptionMetadata::loggingDict() const
{
    return {{QStringLiteral("duration"), duration},
            {QStringLiteral("gender"), gender.value_or(QString())},
            {QStringLiteral("age"), age.value_or(QString())},
            {QStringLiteral("emotion"), emotion.value_or(QString())},
            {QStringLiteral("intent"), intent.value_or(QString())}};
}
