#pragma once

#include "incall/BehaviorEmotion.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

// One side's smoothed emotion and intent weights, with what is derived from them.
struct BehavioralProfile {
    QMap<QString, double> emotionProfile; // keyed by the emotion's text value ("HAPPY")
    QMap<QString, double> intentProfile;  // keyed by the intent name as received
    qint64 segmentCount = 0;

    struct VAD {
        double valence = 0;
        double arousal = 0;
        double dominance = 0;
    };

    // NEUTRAL 1.0, the other six emotions 0, no intents, no segments.
    static BehavioralProfile empty();
    static const QStringList &emotionNames();

    VAD currentVAD() const;
    QString moodTag() const;
    // The emotion with the largest weight (the first of equals); neutral when none is named.
    BehaviorEmotion dominantEmotion() const;
    QList<QPair<QString, double>> topIntents(int n) const;
    static QString intentShortLabel(const QString &key);
    // "Mood: … | Emotions: … | Intents: … | Segments: n"; empty without segments.
    QString voiceProfileSummary() const;

    // Every weight is a finite number (only such a profile is written).
    bool isEncodable() const;
    QByteArray toJson() const;
    // All three keys required with their types; anything else fails the whole read.
    static std::optional<BehavioralProfile> fromJson(const QByteArray &json);
};
