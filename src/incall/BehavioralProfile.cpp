/*
 * Turns emotion and intent weights into a mood word, a dominant emotion, ranked intents and a
 * one-line summary, and moves the profile to and from compact JSON. The weights are the only
 * source: each result is recomputed from the maps on every call and nothing is cached. Emotion
 * weights are first projected onto valence, arousal and dominance, and the mood is read from that
 * point. Writing does not check the numbers, so isEncodable() has to be asked before toJson().
 */
#include "incall/BehavioralProfile.h"

#include "core/GraphemeText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {
struct EmotionPoint {
    const char *name;
    double valence;
    double arousal;
    double dominance;
};
// These points repeat the numbers of the table behind info(), but currentVAD() reads only these,
// so a changed point has to be changed in both places.
const EmotionPoint emotions[] = {
    {"NEUTRAL", 0.0, 0.0, 0.0},   {"HAPPY", 0.8, 0.5, 0.6},    {"SAD", -0.6, -0.3, -0.5},
    {"ANGRY", -0.5, 0.8, 0.7},    {"FEAR", -0.6, 0.7, -0.6},   {"SURPRISE", 0.2, 0.8, 0.1},
    {"DISGUST", -0.7, 0.3, 0.3},
};

QString capitalised(const QString &s)
{
    if (s.isEmpty())
        return s;
    return s.left(1).toUpper() + s.mid(1).toLower();
}

QString percent(double weight)
{
    // Rounds to a whole percent: 0.256 becomes "26%".
    return QString::asprintf("%.0f%%", weight * 100.0);
}

// Largest weight first; equal weights keep the map's order.
QList<QPair<QString, double>> sortedByWeight(const QMap<QString, double> &map)
{
    QList<QPair<QString, double>> entries;
    // QMap iterates by ascending key, so with equal weights ANGRY comes out before HAPPY.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append({it.key(), it.value()});
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return entries;
}

std::optional<QMap<QString, double>> numberMap(const QJsonValue &value)
{
    // An absent key yields an undefined value, which is no object either, so a missing map is
    // refused here too. An empty object is accepted as an empty map.
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, double> map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // One value that is not a number refuses the whole map, so a caller never gets a partly
        // filled one.
        if (!it.value().isDouble())
            return std::nullopt;
        map.insert(it.key(), it.value().toDouble());
    }
    return map;
}
} // namespace

const QStringList &BehavioralProfile::emotionNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const EmotionPoint &e : emotions)
            n << QString::fromLatin1(e.name);
        return n;
    }();
    return names;
}

BehavioralProfile BehavioralProfile::empty()
{
    BehavioralProfile p;
    for (const QString &name : emotionNames())
        p.emotionProfile.insert(name, name == QLatin1String("NEUTRAL") ? 1.0 : 0.0);
    return p;
}

BehavioralProfile::VAD BehavioralProfile::currentVAD() const
{
    // A plain weighted sum, not divided by the total weight: HAPPY 0.5 with NEUTRAL 0.5 gives
    // valence 0.4, arousal 0.25 and dominance 0.3. Weights that add up to more than 1 can
    // therefore leave the range -1 to 1. Names without a point add nothing.
    VAD vad;
    for (auto it = emotionProfile.cbegin(); it != emotionProfile.cend(); ++it) {
        for (const EmotionPoint &e : emotions) {
            if (it.key() == QLatin1String(e.name)) {
                vad.valence += it.value() * e.valence;
                vad.arousal += it.value() * e.arousal;
                vad.dominance += it.value() * e.dominance;
            }
        }
    }
    return vad;
}

QString BehavioralProfile::moodTag() const
{
    // The first matching test wins, so dominance counts only when valence and arousal have not
    // already settled the mood. The bounds are strict: SURPRISE alone at 1.0 has valence 0.2 and
    // arousal 0.8, misses "Engaged" because 0.2 is not above 0.2, has too little dominance at 0.1,
    // and ends as "Steady".
    const VAD x = currentVAD();
    const double v = x.valence;
    const double a = x.arousal;
    if (a > 0.3 && v > 0.2)
        return QStringLiteral("Engaged");
    if (a > 0.3 && v < -0.2)
        return QStringLiteral("Tense");
    if (a < -0.1 && v < -0.2)
        return QStringLiteral("Withdrawn");
    if (a < -0.1 && v > 0.2)
        return QStringLiteral("Calm");
    if (std::fabs(v) < 0.15 && std::fabs(a) < 0.15)
        return QStringLiteral("Neutral");
    if (x.dominance > 0.3)
        return QStringLiteral("Assertive");
    if (x.dominance < -0.3)
        return QStringLiteral("Receptive");
    return QStringLiteral("Steady");
}

BehaviorEmotion BehavioralProfile::dominantEmotion() const
{
    QString best = QStringLiteral("NEUTRAL");
    bool first = true;
    double bestWeight = 0;
    for (auto it = emotionProfile.cbegin(); it != emotionProfile.cend(); ++it) {
        // The first entry is taken whatever its weight, so a map of zeros still yields its first
        // key: with all seven emotions at 0 that is ANGRY. An empty map keeps NEUTRAL, and a name
        // outside the enum falls back to neutral below.
        if (first || it.value() > bestWeight) {
            best = it.key();
            bestWeight = it.value();
            first = false;
        }
    }
    return behaviorEmotionFromRawValue(best).value_or(BehaviorEmotion::neutral);
}

bool BehavioralProfile::isEncodable() const
{
    // JSON has no infinity or NaN; Qt writes them as null, which numberMap() would refuse when the
    // profile is read back.
    for (double w : emotionProfile)
        if (!std::isfinite(w))
            return false;
    for (double w : intentProfile)
        if (!std::isfinite(w))
            return false;
    return true;
}

QList<QPair<QString, double>> BehavioralProfile::topIntents(int n) const
{
    // A negative length would make mid() return the whole list, so it is raised to 0 and gives no
    // intents.
    return sortedByWeight(intentProfile).mid(0, std::max(0, n));
}

QString BehavioralProfile::intentShortLabel(const QString &key)
{
    // "INTENT_REQUEST_FOR_INFO" becomes "request for info", keeps its first two words and ends as
    // "Request For". The marker is removed wherever it occurs, and doubled underscores leave no
    // empty words.
    QString text = key;
    text.remove(QStringLiteral("INTENT_"));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text = text.toLower();
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 2);
    for (QString &w : words)
        w = w.left(1).toUpper() + w.mid(1);
    return GraphemeText::prefix(words.join(QLatin1Char(' ')), 14);
}

QString BehavioralProfile::voiceProfileSummary() const
{
    if (segmentCount < 1)
        return {};
    QStringList parts{QStringLiteral("Mood: ") + moodTag()};
    QStringList emotionTexts;
    // Zero weights are not filtered out: a purely neutral profile reads "Neutral(100%), Angry(0%),
    // Disgust(0%)".
    for (const auto &e : sortedByWeight(emotionProfile).mid(0, 3))
        emotionTexts << capitalised(e.first) + QLatin1Char('(') + percent(e.second) + QLatin1Char(')');
    if (!emotionTexts.isEmpty())
        parts << QStringLiteral("Emotions: ") + emotionTexts.join(QStringLiteral(", "));
    QStringList intentTexts;
    for (const auto &i : topIntents(3))
        intentTexts << intentShortLabel(i.first) + QLatin1Char('(') + percent(i.second) + QLatin1Char(')');
    if (!intentTexts.isEmpty())
        parts << QStringLiteral("Intents: ") + intentTexts.join(QStringLiteral(", "));
    parts << QStringLiteral("Segments: ") + QString::number(segmentCount);
    return parts.join(QStringLiteral(" | "));
}

QByteArray BehavioralProfile::toJson() const
{
    QJsonObject e;
    for (auto it = emotionProfile.cbegin(); it != emotionProfile.cend(); ++it)
        e.insert(it.key(), it.value());
    QJsonObject i;
    for (auto it = intentProfile.cbegin(); it != intentProfile.cend(); ++it)
        i.insert(it.key(), it.value());
    QJsonObject o{{QStringLiteral("emotionProfile"), e},
                  {QStringLiteral("intentProfile"), i},
                  {QStringLiteral("segmentCount"), segmentCount}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<BehavioralProfile> BehavioralProfile::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    auto emotionMap = numberMap(o.value(QStringLiteral("emotionProfile")));
    auto intentMap = numberMap(o.value(QStringLiteral("intentProfile")));
    const QJsonValue count = o.value(QStringLiteral("segmentCount"));
    // JSON knows only one number type, so a whole count is recognised by its value: 3.0 passes and
    // 3.5 is refused. Emotion names are not checked, and an unknown one stays in the map.
    if (!emotionMap || !intentMap || !count.isDouble() || count.toDouble() != std::floor(count.toDouble()))
        return std::nullopt;
    BehavioralProfile p;
    p.emotionProfile = *emotionMap;
    p.intentProfile = *intentMap;
    p.segmentCount = qint64(count.toDouble());
    return p;
}
