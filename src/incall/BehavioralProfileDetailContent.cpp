/*
 * Works out the texts, rows, colours and ratios of the profile detail window as plain values, so
 * that the window only has to lay them out. make() reads the profile and, if given, a comparison;
 * comparison values stay optional all the way to the rows. Emotions and intents are ranked by the
 * main profile alone, and the comparison is looked up by the same key. Entropy, divided by its
 * largest possible value, gives the two diversity figures.
 */
#include "incall/BehavioralProfileDetailContent.h"

#include "design/DesignColors.h"
#include "incall/ProfileRowPaint.h"

#include <algorithm>
#include <cmath>

using ProfileRowPaint::rgb;

namespace {
// Returns nothing both without a comparison and when the comparison lacks the key, which keeps
// "not there" apart from a weight of 0.
std::optional<double> valueOf(const std::optional<BehavioralProfile> &profile, bool emotions, const QString &key)
{
    if (!profile)
        return std::nullopt;
    const QMap<QString, double> &map = emotions ? profile->emotionProfile : profile->intentProfile;
    auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

BehavioralProfileDetailContent::Diversity diversity(double d)
{
    // The bar needs a finite value within 0 to 1, while the text is made from the raw ratio: 1.2
    // fills the bar, but its text is still built from 1.2.
    return {std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0, ProfileRowPaint::percent(d)};
}
}

double BehavioralProfileDetailContent::calculateEntropy(const QMap<QString, double> &weights)
{
    double sum = 0;
    for (double w : weights)
        sum += w;
    // The floor keeps an empty or all-zero map from dividing by zero.
    const double d = std::max(sum, 1e-8);
    double h = 0;
    for (double w : weights) {
        const double p = w / d;
        // log(0) is minus infinity and would turn the sum into NaN, so vanishing and negative
        // shares are skipped. Two equal weights give p = 0.5 twice and an entropy of log 2, about
        // 0.69.
        if (p > 1e-10)
            h -= p * std::log(p);
    }
    return h;
}

BehavioralProfileDetailContent BehavioralProfileDetailContent::make(
    const BehavioralProfile &profile, const QString &title, const QColor &accentColor,
    const std::optional<BehavioralProfile> &comparison, const std::optional<QString> &comparisonTitle)
{
    BehavioralProfileDetailContent c;
    c.windowTitle = title + QStringLiteral(" — Behavioral Profile");
    const BehaviorEmotion dominant = profile.dominantEmotion();
    c.headerEmoji = info(dominant).emoji;
    c.title = title;
    c.moodTag = profile.moodTag();
    c.segmentsBadge = QString::number(profile.segmentCount) + QStringLiteral(" segments");
    // A comparison without a title still gets a non-empty legend, and the window shows the line on
    // that condition.
    if (comparison)
        c.comparisonLegend = QStringLiteral("Comparison: ") + comparisonTitle.value_or(QString());

    // Starts from the full enum list rather than the map, so all seven emotions get a row and a
    // missing one counts as 0. Ties keep enum order here, whereas dominantEmotion() settles them
    // by key order.
    QList<BehaviorEmotion> emotions = allBehaviorEmotions();
    auto weightOf = [&](BehaviorEmotion e) { return profile.emotionProfile.value(rawValue(e), 0.0); };
    std::stable_sort(emotions.begin(), emotions.end(),
                     [&](BehaviorEmotion a, BehaviorEmotion b) { return weightOf(a) > weightOf(b); });
    for (BehaviorEmotion e : emotions)
        c.emotionRows.append({e, weightOf(e), valueOf(comparison, true, rawValue(e))});
    // Green is the usual comparison colour; a green accent switches it to blue so the two stay
    // distinguishable.
    c.compColor = accentColor == RLTheme::accentGreen() ? RLTheme::accentBlue() : RLTheme::accentGreen();

    const BehavioralProfile::VAD v = profile.currentVAD();
    std::optional<BehavioralProfile::VAD> cv;
    if (comparison)
        cv = comparison->currentVAD();
    // The pointer to member lets one lambda serve all three gauges.
    auto comp = [&](double BehavioralProfile::VAD::*field) -> std::optional<double> {
        if (!cv)
            return std::nullopt;
        return (*cv).*field;
    };
    // The end colours repeat the RGB values of emotions: sad to happy, fear to surprise, neutral
    // to angry.
    c.gaugeRows = {
        {"Valence", v.valence, comp(&BehavioralProfile::VAD::valence), "Negative", "Positive", rgb(0.3, 0.53, 0.84),
         rgb(0.98, 0.82, 0.18)},
        {"Arousal", v.arousal, comp(&BehavioralProfile::VAD::arousal), "Calm", "Excited", rgb(0.56, 0.34, 0.68),
         rgb(1.0, 0.6, 0.2)},
        {"Dominance", v.dominance, comp(&BehavioralProfile::VAD::dominance), "Receptive", "Assertive",
         rgb(0.6, 0.63, 0.68), rgb(0.9, 0.22, 0.21)},
    };

    QList<QPair<QString, double>> intents;
    for (auto it = profile.intentProfile.constBegin(); it != profile.intentProfile.constEnd(); ++it)
        intents.append({it.key(), it.value()});
    std::stable_sort(intents.begin(), intents.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    const int n = int(intents.size());
    for (int i = 0; i < std::min(n, maxIntentRows); ++i)
        c.intentRows.append({i + 1, intents[i].first, BehavioralProfile::intentShortLabel(intents[i].first),
                             intents[i].second, valueOf(comparison, false, intents[i].first)});
    // With 15 intents, 12 become rows and the text reads "+ 3 more intents tracked".
    if (n > maxIntentRows)
        c.moreIntentsText = QStringLiteral("+ ") + QString::number(n - maxIntentRows) + QStringLiteral(" more intents tracked");
    c.showsIntentWaiting = n == 0;

    const QList<QPair<QString, double>> top = profile.topIntents(1);
    c.tiles = {
        {info(dominant).emoji + QStringLiteral(" ") + displayName(dominant), QStringLiteral("Dominant Emotion")},
        {top.isEmpty() ? QStringLiteral("—") : BehavioralProfile::intentShortLabel(top.first().first),
         QStringLiteral("Top Intent")},
        {QString::number(profile.segmentCount), QStringLiteral("Segments")},
    };

    // log 7 is the entropy of seven equal weights, so an even spread gives 1 and a single emotion
    // 0. A map with further names can exceed 1: eight equal weights give about 1.07.
    c.emotionDiversity = diversity(calculateEntropy(profile.emotionProfile) / std::log(7.0));
    // No intents would mean log(0), so 1 stands in as divisor; one intent gives log(1) = 0, which
    // the next line catches and reports as 0. Four equal intents give log 4 / log 4 = 1.
    const double m = n >= 1 ? std::log(double(n)) : 1.0;
    c.intentDiversity = diversity(m > 0 ? calculateEntropy(profile.intentProfile) / m : 0.0);
    c.moodLine = QStringLiteral("Mood: ") + c.moodTag
        + QString::asprintf(" — V: %.2f, A: %.2f, D: %.2f", v.valence, v.arousal, v.dominance);
    return c;
}
