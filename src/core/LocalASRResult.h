#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The reply of local speech recognition and the dictionary forms in which its parts travel on to
// the agent and the backend.

struct MetadataProbability {
    QString token;
    double probability = 0;

    QJsonObject toJson() const;
    // Keyed form: both keys required.
    static std::optional<MetadataProbability> fromJson(const QJsonObject &json);
    bool operator==(const MetadataProbability &) const = default;
};

struct VoiceMetadata {
    std::optional<QString> age;
    std::optional<QString> gender;
    std::optional<QString> emotion;
    std::optional<QString> intent;

    // Only the keys whose values are present.
    QVariantMap toDictionary() const;
    bool operator==(const VoiceMetadata &) const = default;
};

struct VoiceMetadataProbs {
    QList<MetadataProbability> age;
    QList<MetadataProbability> gender;
    QList<MetadataProbability> emotion;
    QList<MetadataProbability> intent;

    // Always the four keys, each a list of {"token", "probability"} maps.
    QVariantMap toDictionary() const;
    QJsonObject toJson() const;
    // Keyed form: all four keys required, every item well formed.
    static std::optional<VoiceMetadataProbs> fromJson(const QJsonObject &json);
    bool operator==(const VoiceMetadataProbs &) const = default;
};

struct VoiceEntity {
    QString type;
    QString value;

    QVariantMap toDictionary() const;
    bool operator==(const VoiceEntity &) const = default;
};

struct LocalASRResult {
    QString transcript;
    std::optional<VoiceMetadata> metadata;
    std::optional<VoiceMetadataProbs> metadataProbs;
    QList<VoiceEntity> entities;

    // Reads the service's reply object leniently: wrong-typed members are skipped, never fatal.
    static LocalASRResult fromReply(const QJsonObject &reply);
};
