/*
 * Reads a recognition reply in JSON into a transcript, optional voice metadata with probabilities,
 * and typed entities, and converts the parts to QVariant maps or back to JSON. There are two
 * degrees of strictness. LocalASRResult::fromReply() never fails: parts it cannot use are left out
 * and the rest is kept. The fromJson() readers, which take the form that toJson() writes, refuse
 * the whole object when a part is missing or malformed.
 */
#include "core/LocalASRResult.h"

#include <QJsonArray>

QJsonObject MetadataProbability::toJson() const
{
    return QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("probability"), probability}};
}

std::optional<MetadataProbability> MetadataProbability::fromJson(const QJsonObject &json)
{
    const QJsonValue token = json.value(QStringLiteral("token"));
    const QJsonValue probability = json.value(QStringLiteral("probability"));
    if (!token.isString() || !probability.isDouble())
        return std::nullopt;
    return MetadataProbability{token.toString(), probability.toDouble()};
}

QVariantMap VoiceMetadata::toDictionary() const
{
    // An absent field gets no key at all, so a reader of the map can tell it from one that holds
    // empty text.
    QVariantMap map;
    if (age)
        map.insert(QStringLiteral("age"), *age);
    if (gender)
        map.insert(QStringLiteral("gender"), *gender);
    if (emotion)
        map.insert(QStringLiteral("emotion"), *emotion);
    if (intent)
        map.insert(QStringLiteral("intent"), *intent);
    return map;
}

namespace {

QVariantList probabilityList(const QList<MetadataProbability> &items)
{
    QVariantList list;
    for (const MetadataProbability &p : items)
        list.append(QVariantMap{{QStringLiteral("token"), p.token}, {QStringLiteral("probability"), p.probability}});
    return list;
}

QJsonArray probabilityArray(const QList<MetadataProbability> &items)
{
    QJsonArray array;
    for (const MetadataProbability &p : items)
        array.append(p.toJson());
    return array;
}

// Strict keyed decoding of one list: every element must be a well-formed item.
std::optional<QList<MetadataProbability>> strictList(const QJsonValue &value)
{
    // A missing member arrives as an undefined value and fails here too, whereas an empty array is
    // accepted and gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QList<MetadataProbability> items;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isObject())
            return std::nullopt;
        auto p = MetadataProbability::fromJson(v.toObject());
        if (!p)
            return std::nullopt;
        items.append(*p);
    }
    return items;
}

// Lenient reading of a reply list: a missing member or one holding anything but objects gives an
// empty list; objects without a text token and a numeric probability are skipped.
QList<MetadataProbability> lenientList(const QJsonValue &value)
{
    QList<MetadataProbability> items;
    if (!value.isArray())
        return items;
    const QJsonArray array = value.toArray();
    // Looked through in a pass of its own, so that one element that is no object empties the whole
    // list, even when good items come before it. [{"token":"a","probability":0.5}, 3] gives
    // nothing, but with {} in place of the 3 the first item is kept.
    for (const QJsonValue &v : array)
        if (!v.isObject())
            return {};
    for (const QJsonValue &v : array)
        if (auto p = MetadataProbability::fromJson(v.toObject()))
            items.append(*p);
    return items;
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    // A missing key, null or a number counts as absent; an empty string is kept as a value.
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

} // namespace

QVariantMap VoiceMetadataProbs::toDictionary() const
{
    // Unlike VoiceMetadata::toDictionary(), this writes all four keys, with an empty list where
    // there are no items.
    return QVariantMap{
        {QStringLiteral("age"), probabilityList(age)},
        {QStringLiteral("gender"), probabilityList(gender)},
        {QStringLiteral("emotion"), probabilityList(emotion)},
        {QStringLiteral("intent"), probabilityList(intent)},
    };
}

QJsonObject VoiceMetadataProbs::toJson() const
{
    // All four keys are written even for empty lists, because fromJson() refuses an object that
    // lacks one.
    return QJsonObject{
        {QStringLiteral("age"), probabilityArray(age)},
        {QStringLiteral("gender"), probabilityArray(gender)},
        {QStringLiteral("emotion"), probabilityArray(emotion)},
        {QStringLiteral("intent"), probabilityArray(intent)},
    };
}

std::optional<VoiceMetadataProbs> VoiceMetadataProbs::fromJson(const QJsonObject &json)
{
    auto a = strictList(json.value(QStringLiteral("age")));
    auto g = strictList(json.value(QStringLiteral("gender")));
    auto e = strictList(json.value(QStringLiteral("emotion")));
    auto i = strictList(json.value(QStringLiteral("intent")));
    // One bad list refuses the whole object; the three others are not returned on their own.
    if (!a || !g || !e || !i)
        return std::nullopt;
    return VoiceMetadataProbs{*a, *g, *e, *i};
}

QVariantMap VoiceEntity::toDictionary() const
{
    return QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
}

LocalASRResult LocalASRResult::fromReply(const QJsonObject &reply)
{
    LocalASRResult result;
    // A missing transcript, or one that is not text, becomes an empty string and does not stop the
    // reading of the other parts.
    result.transcript = reply.value(QStringLiteral("transcript")).toString();

    const QJsonValue metadata = reply.value(QStringLiteral("metadata"));
    // An object sets the metadata even when none of its four fields can be used; they are then all
    // absent. With anything but an object the member stays as it was constructed.
    if (metadata.isObject()) {
        const QJsonObject m = metadata.toObject();
        result.metadata = VoiceMetadata{optionalText(m, QStringLiteral("age")), optionalText(m, QStringLiteral("gender")),
                                        optionalText(m, QStringLiteral("emotion")),
                                        optionalText(m, QStringLiteral("intent"))};
    }

    const QJsonValue probs = reply.value(QStringLiteral("metadata_probs"));
    // Read independently of "metadata", so a reply may bring either one without the other.
    if (probs.isObject()) {
        const QJsonObject p = probs.toObject();
        result.metadataProbs = VoiceMetadataProbs{lenientList(p.value(QStringLiteral("age"))),
                                                  lenientList(p.value(QStringLiteral("gender"))),
                                                  lenientList(p.value(QStringLiteral("emotion"))),
                                                  lenientList(p.value(QStringLiteral("intent")))};
    }

    const QJsonValue entities = reply.value(QStringLiteral("entities"));
    if (entities.isArray()) {
        const QJsonArray array = entities.toArray();
        bool allObjects = true;
        // The same rule as in lenientList(): a single element that is no object drops all
        // entities.
        for (const QJsonValue &v : array)
            allObjects = allObjects && v.isObject();
        if (allObjects) {
            for (const QJsonValue &v : array) {
                const QJsonObject o = v.toObject();
                const QJsonValue type = o.value(QStringLiteral("type"));
                const QJsonValue value = o.value(QStringLiteral("value"));
                // An entity needs both members as text. One that lacks either is skipped alone,
                // and the others keep their order.
                if (type.isString() && value.isString())
                    result.entities.append(VoiceEntity{type.toString(), value.toString()});
            }
        }
    }
    return result;
}
