#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The seven emotions of the behavioural profile, with their valence-arousal-dominance point.
enum class BehaviorEmotion { neutral, happy, sad, angry, fear, surprise, disgust };

struct BehaviorEmotionInfo {
    QString rawValue;   // "NEUTRAL"
    double valence;
    double arousal;
    double dominance;
    QString emoji;      // one code point
    QColor color;       // alpha 0.85
};

const QList<BehaviorEmotion> &allBehaviorEmotions();
const BehaviorEmotionInfo &info(BehaviorEmotion emotion);
inline QString rawValue(BehaviorEmotion emotion) { return info(emotion).rawValue; }
// Exact, case-sensitive match of a raw value.
std::optional<BehaviorEmotion> behaviorEmotionFromRawValue(const QString &raw);
// "Neutral": first letter upper-case, the rest lower-case.
QString displayName(BehaviorEmotion emotion);
