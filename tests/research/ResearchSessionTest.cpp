/*
 * Pins down the JSON form of a saved session, the format of new ids and the mapping from step
 * texts to step kinds. Decoding is strict about the keys it knows, ignores others and gives
 * nothing on failure, while encoding writes a form that decodes to an equal session. The helpers
 * build complete objects, which the cases then alter in one place to show which change makes
 * decoding fail.
 */
#include "research/ResearchService.h"
#include "research/ResearchSession.h"
#include "research/ResearchStep.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
QJsonObject source(const char *title = "T", const char *url = "https://a.example/x", const char *snippet = "s")
{
    return QJsonObject{{"title", title}, {"url", url}, {"snippet", snippet}};
}

QJsonObject session(QJsonArray sources = {source()})
{
    return QJsonObject{{"id", "ID-1"},        {"query", "q"},          {"summary", "sum"},
                       {"sources", sources},  {"createdAt", "2025-01-31T09:05:00Z"}, {"userId", "u1"}};
}
} // namespace

// All six session keys and all three source keys must be present as the right type. Null counts as
// missing, a number is not turned into text, and one bad source rejects the whole session instead
// of being dropped.
TEST(ResearchSession, DecodingNeedsEveryKeyAsTextAndIgnoresExtras)
{
    QJsonObject noSnippet = source();
    noSnippet.remove("snippet");
    QJsonObject nullSnippet = source();
    nullSnippet.insert("snippet", QJsonValue::Null);
    QJsonObject extraSource = source();
    extraSource.insert("rank", 3);
    QJsonObject extras = session();
    extras.insert("updatedAt", "2025-02-01T00:00:00Z");
    extras.insert("_id", 42);
    // createdAt is kept as plain text and not parsed as a date, so wording that is no date decodes
    // and comes back unchanged.
    QJsonObject oddDate = session();
    oddDate.insert("createdAt", "last tuesday, roughly");

    struct Case {
        const char *name;
        QJsonObject json;
        bool decodes;
    } cases[] = {
        {"complete", session(), true},
        {"empty snippet text", session({source("T", "u", "")}), true},
        {"source without snippet", session({noSnippet}), false},
        {"source with null snippet", session({nullSnippet}), false},
        {"one bad source among good", session({source(), noSnippet}), false},
        {"source that is not an object", session({source(), "x"}), false},
        {"extra keys in session and source", [&] { auto j = extras; j.insert("sources", QJsonArray{extraSource}); return j; }(), true},
        {"createdAt any text", oddDate, true},
        {"empty sources", session({}), true},
        {"sources not an array", [] { auto j = session(); j.insert("sources", source()); return j; }(), false},
        {"missing id", [] { auto j = session(); j.remove("id"); return j; }(), false},
        {"null summary", [] { auto j = session(); j.insert("summary", QJsonValue::Null); return j; }(), false},
        {"numeric userId", [] { auto j = session(); j.insert("userId", 7); return j; }(), false},
        {"missing createdAt", [] { auto j = session(); j.remove("createdAt"); return j; }(), false},
    };
    for (const Case &c : cases) {
        const auto decoded = ResearchSession::fromJson(c.json);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    }
    EXPECT_EQ(ResearchSession::fromJson(oddDate)->createdAt, QStringLiteral("last tuesday, roughly"));
    EXPECT_EQ(ResearchSession::fromJson(session({source("T", "u", "")}))->sources.value(0).snippet, QString());
}

TEST(ResearchSession, EncodesAllSixKeysCompactlyAndRoundTrips)
{
    // The sources are empty on purpose: the key must still be written, as an empty array, because
    // decoding fails without it.
    ResearchSession s{"A-1", "why → how", "sum", {}, "2025-01-31T09:05:00Z", "device_0123456789abcdef"};
    const QByteArray json = s.toCompactJson();
    EXPECT_FALSE(json.contains(' ') && !json.contains("why"));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order in which the fields were set.
    EXPECT_EQ(o.keys(), (QStringList{"createdAt", "id", "query", "sources", "summary", "userId"}));
    EXPECT_TRUE(o.value("sources").isArray());
    EXPECT_TRUE(o.value("sources").toArray().isEmpty());
    EXPECT_FALSE(json.contains("\n"));
    // Neither an empty snippet nor a url that is no address may be altered or refused on the way
    // out and back.
    s.sources = {{"T", "https://x.example", ""}, {"U", "not a url", "snip"}};
    EXPECT_EQ(ResearchSession::fromJson(s.toJson()), s);
}

TEST(ResearchSession, NewIdsAreUpperCaseUuidText)
{
    // An id is 36 characters: hexadecimal groups of 8, 4, 4, 4 and 12 joined by hyphens, in
    // capitals and without the braces QUuid adds by default.
    const QString a = ResearchSession::makeId();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, ResearchSession::makeId());
}

TEST(ResearchStep, StepTypeTextsMapToTheFiveKindsElseComplete)
{
    using T = ResearchStep::StepType;
    // Matching is exact and case-sensitive. "Thinking", "starting" and empty text all become
    // complete, so an unknown text cannot be told from a real "complete" afterwards.
    const QList<QPair<QString, T>> cases{{"thinking", T::thinking},   {"searching", T::searching},
                                         {"reading", T::reading},     {"analyzing", T::analyzing},
                                         {"summarizing", T::summarizing}, {"complete", T::complete},
                                         {"starting", T::complete},   {"Thinking", T::complete},
                                         {"", T::complete}};
    for (const auto &[text, type] : cases)
        EXPECT_EQ(ResearchStep::typeFromText(text), type) << text.toStdString();
    // A new step starts in progress and gets an id of its own: two steps of the same kind and
    // title still differ, so an id can single out one step.
    const ResearchStep a = ResearchStep::make(T::reading, "t", std::nullopt, QStringLiteral("u"), {});
    EXPECT_EQ(a.status, ResearchStep::StepStatus::inProgress);
    EXPECT_NE(a.id, ResearchStep::make(T::reading, "t", {}, {}, {}).id);
}
