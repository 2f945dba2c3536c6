/*
 * Ties each emotion to its text value, valence-arousal-dominance point, emoji and colour, and
 * finds the emotion again from its text. A single table serves every lookup: forward by enum
 * value, backward by scanning the list of all emotions. List and table are built on first use and
 * handed out by reference afterwards.
 */
#include "incall/BehaviorEmotion.h"

namespace {
QColor rgb85(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 0.85f);
}
} // namespace

const QList<BehaviorEmotion> &allBehaviorEmotions()
{
    static const QList<BehaviorEmotion> all{BehaviorEmotion::neutral, BehaviorEmotion::happy, BehaviorEmotion::sad,
                                            BehaviorEmotion::angry,   BehaviorEmotion::fear,  BehaviorEmotion::surprise,
                                            BehaviorEmotion::disgust};
    return all;
}

const BehaviorEmotionInfo &info(BehaviorEmotion emotion)
{
    // The enum value is the index, so the rows must follow the order of declaration: fear is 4 and
    // picks the fifth row.
    static const BehaviorEmotionInfo table[] = {
        {QStringLiteral("NEUTRAL"), 0.0, 0.0, 0.0, QString::fromUcs4(U"\U0001F610"), rgb85(0.60, 0.63, 0.68)},
        {QStringLiteral("HAPPY"), 0.8, 0.5, 0.6, QString::fromUcs4(U"\U0001F60A"), rgb85(0.98, 0.82, 0.18)},
        {QStringLiteral("SAD"), -0.6, -0.3, -0.5, QString::fromUcs4(U"\U0001F622"), rgb85(0.30, 0.53, 0.84)},
        {QStringLiteral("ANGRY"), -0.5, 0.8, 0.7, QString::fromUcs4(U"\U0001F620"), rgb85(0.90, 0.22, 0.21)},
        {QStringLiteral("FEAR"), -0.6, 0.7, -0.6, QString::fromUcs4(U"\U0001F628"), rgb85(0.56, 0.34, 0.68)},
        {QStringLiteral("SURPRISE"), 0.2, 0.8, 0.1, QString::fromUcs4(U"\U0001F62E"), rgb85(1.00, 0.60, 0.20)},
        {QStringLiteral("DISGUST"), -0.7, 0.3, 0.3, QString::fromUcs4(U"\U0001F922"), rgb85(0.40, 0.65, 0.30)},
    };
    return table[int(emotion)];
}

std::optional<BehaviorEmotion> behaviorEmotionFromRawValue(const QString &raw)
{
    for (BehaviorEmotion e : allBehaviorEmotions())
        if (info(e).rawValue == raw)
            return e;
    return std::nullopt;
}

QString displayName(BehaviorEmotion emotion)
{
    const QString raw = rawValue(emotion);
    // Only the tail is changed, "SAD" giving "S" + "ad"; the capital comes from the raw value
    // itself.
    return raw.left(1) + raw.mid(1).toLower();
}
