#pragma once

#include "incall/BehavioralProfile.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Everything the behavioural profile detail window shows, worked out from the profile copies.
struct BehavioralProfileDetailContent {
    struct EmotionRow {
        BehaviorEmotion emotion;
        double weight = 0;
        std::optional<double> comparisonWeight;
    };
    struct GaugeRow {
        QString label;
        double value = 0;
        std::optional<double> comparisonValue;
        QString negativeLabel;
        QString positiveLabel;
        QColor negativeColor;
        QColor positiveColor;
    };
    struct IntentRow {
        int rank = 0;
        QString key;
        QString displayLabel;
        double weight = 0;
        std::optional<double> comparisonWeight;
    };
    struct Tile {
        QString value;
        QString caption;
    };
    struct Diversity {
        double barValue = 0; // clamped to 0…1
        QString percentText; // truncated, not clamped
    };

    static constexpr int maxIntentRows = 12;

    QString windowTitle;
    QString headerEmoji;
    QString title;
    QString moodTag;
    QString segmentsBadge;
    QString comparisonLegend; // empty without a comparison

    QList<EmotionRow> emotionRows;
    QColor compColor;
    QList<GaugeRow> gaugeRows;
    QList<IntentRow> intentRows;
    QString moreIntentsText; // empty when nothing is left out
    bool showsIntentWaiting = false;
    QList<Tile> tiles;
    Diversity emotionDiversity;
    Diversity intentDiversity;
    QString moodLine;

    static BehavioralProfileDetailContent make(const BehavioralProfile &profile, const QString &title,
                                               const QColor &accentColor,
                                               const std::optional<BehavioralProfile> &comparison,
                                               const std::optional<QString> &comparisonTitle);
    // Natural-log entropy of the normalised weights; 0 for an empty or all-zero map.
    static double calculateEntropy(const QMap<QString, double> &weights);
};
