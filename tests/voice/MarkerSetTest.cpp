/*
 * Holds MarkerSet::firstIn to the result of a plain search with one QStringMatcher per marker,
 * first on hand-written cases and then on random texts. The marker that wins is the one earliest
 * in the set, wherever it stands in the text, and its position is that of its first occurrence.
 * byMatchers spells out that rule, and show turns both results into strings so they can be
 * compared and printed.
 */
#include "voice/MarkerSet.h"

#include <QRandomGenerator>
#include <QStringMatcher>

#include <gtest/gtest.h>

namespace {
// The order is part of the test: the expected results name markers by their index here.
const QList<MarkerSet::Marker> replyMarkers = {
    {QStringLiteral("\n---")},
    {QStringLiteral("this email follows"), Qt::CaseInsensitive},
    {QStringLiteral("sent from my "), Qt::CaseInsensitive},
    {QStringLiteral("\n--\n")},
    {QStringLiteral("---\n")},
};

// What one QStringMatcher per marker, tried in the set's order, finds.
std::optional<MarkerSet::Found> byMatchers(const QList<MarkerSet::Marker> &markers, const QString &text)
{
    // Returning at the first marker that occurs at all gives the set's order priority over the
    // position in the text.
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const qsizetype at = QStringMatcher(markers[i].text, markers[i].cs).indexIn(text);
        if (at >= 0)
            return MarkerSet::Found{i, at};
    }
    return std::nullopt;
}

// Marker 2 found at position 8 reads "2@8".
std::string show(const std::optional<MarkerSet::Found> &f)
{
    return f ? std::to_string(f->marker) + "@" + std::to_string(f->at) : "none";
}
} // namespace

TEST(MarkerSet, FindsTheFirstMarkerOfTheSetNotTheFirstInTheText)
{
    // In "a---\nb\n---c" marker 4 already matches at 1, but marker 0 matches at 6 and comes first
    // in the set, so the answer is 0 at 6.
    const MarkerSet set(replyMarkers);
    struct Case {
        const char *name;
        QString text;
        std::optional<MarkerSet::Found> found;
    } cases[] = {
        {"none", QStringLiteral("Plain answer - with a dash"), std::nullopt},
        {"at the very start", QStringLiteral("\n---tail"), MarkerSet::Found{0, 0}},
        {"at the very end", QStringLiteral("Thanks, sent from my "), MarkerSet::Found{2, 8}},
        {"cut short at the end", QStringLiteral("Thanks, sent from my"), std::nullopt},
        {"a later marker of the set earlier in the text", QStringLiteral("a---\nb\n---c"), MarkerSet::Found{0, 6}},
        {"the first occurrence of the winner", QStringLiteral("x sent from my a, sent from my b"),
         MarkerSet::Found{2, 2}},
        {"any case", QStringLiteral("SeNt FrOm My phone"), MarkerSet::Found{2, 0}},
        {"case matters for hyphens only as written", QStringLiteral("x\n--\ny"), MarkerSet::Found{3, 1}},
        {"long s folds to s", QStringLiteral("\u017Fent from my phone"), MarkerSet::Found{2, 0}},
        {"overlapping starts", QStringLiteral("ssent from my"), std::nullopt},
        {"overlapping starts, whole", QStringLiteral("ssent from my x"), MarkerSet::Found{2, 1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(show(set.firstIn(c.text)), show(c.found)) << c.name;
        // Checks the same answer against the reference too, so a wrong expectation in the table
        // shows up as well.
        EXPECT_EQ(show(set.firstIn(c.text)), show(byMatchers(replyMarkers, c.text))) << c.name;
    }
}

// Random texts over the markers' own letters, with folding look-alikes, line feeds and a
// surrogate pair, each compared with what QStringMatcher finds.
TEST(MarkerSet, AgreesWithQStringMatcherOnRandomTexts)
{
    // The added markers get indexes 5 and 6. The last one is contained in markers 0, 3 and 4, so
    // it may win only where none of the earlier ones occurs.
    const QList<MarkerSet::Marker> markers = replyMarkers
        + QList<MarkerSet::Marker>{{QStringLiteral("Kelvin"), Qt::CaseInsensitive}, {QStringLiteral("--")}};
    const MarkerSet set(markers);
    // Longer pieces make whole markers likely: the Kelvin sign folds to k, so followed by "elvin"
    // it matches marker 5. The emoji takes two UTF-16 units, which shifts the positions after it.
    const QStringList alphabet = {QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("\u017F"),
        QStringLiteral("\u212A"), QStringLiteral("k"), QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("t"),
        QStringLiteral(" "), QStringLiteral("from my "), QStringLiteral("-"), QStringLiteral("\n"),
        QStringLiteral("elvin"), QStringLiteral("\U0001F600"), QStringLiteral("this email follows")};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive, so a text has 1 to 39 pieces.
        const int pieces = random.bounded(1, 40);
        for (int i = 0; i < pieces; ++i)
            text += alphabet.at(random.bounded(int(alphabet.size())));
        const auto expected = byMatchers(markers, text);
        found += expected ? 1 : 0;
        ASSERT_EQ(show(set.firstIn(text)), show(expected)) << text.toStdString();
    }
    // The texts hit markers often enough to mean something, and miss them too.
    EXPECT_GT(found, 300);
    EXPECT_LT(found, 2900);
}
