// The research page's pure parts: colours, grouping by day, titles, reopening, context, step types,
// card heights, domains and the saved-research copy text.
#include "research/ResearchDetailCard.h"
#include "research/ResearchView.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using Msg = ResearchView::ConversationMessage;
using StepType = ResearchView::ProgressStep::StepType;

namespace {
// The summary is built from the id, so an answer can be traced to its session. Without a createdAt
// the date stays empty.
ResearchSession session(const QString &id, const QString &query, const QString &createdAt = {})
{
    ResearchSession s;
    s.id = id;
    s.query = query;
    s.summary = QStringLiteral("summary of ") + id;
    s.createdAt = createdAt;
    s.userId = QStringLiteral("u");
    return s;
}

QList<ResearchSession::ResearchSource> sources(int n)
{
    QList<ResearchSession::ResearchSource> out;
    for (int i = 0; i < n; ++i)
        out << ResearchSession::ResearchSource{QStringLiteral("Source %1").arg(i),
                                               QStringLiteral("https://www.site%1.org/page").arg(i), QString()};
    return out;
}
} // namespace

TEST(ResearchView, ColorFromHexReadsSixAndEightDigitsAndRefusesOtherLengths)
{
    // Blanks at the ends and "#" signs are removed before the length is checked, and only 6 or 8
    // characters pass. Eight are read as red, green, blue, alpha, so FF000080 is half-transparent
    // red. Three-digit shorthand is refused, and so is text of the right length that does not
    // start with a hex number.
    struct Case {
        const char *text;
        std::optional<QColor> expected;
    };
    const QList<Case> cases = {
        {"#6366f1", QColor(0x63, 0x66, 0xf1)},
        {"  6366F1\n", QColor(0x63, 0x66, 0xf1)},
        {"#FF000080", QColor(0xff, 0, 0, 0x80)},
        {"#12#34#56", QColor(0x12, 0x34, 0x56)},       // every "#" goes
        {"0x00FF00", QColor(0x00, 0x00, 0xff, 0x00)},   // 8 characters: "0x" counts in the length
        {"0xFF00", QColor(0, 0xff, 0)},                 // 6 characters: the value 0x00FF00
        {"12345G", QColor(0x01, 0x23, 0x45)},           // the leading number is 0x12345
        {"#FFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"#FFFFFFFFF", std::nullopt},
        {"GGGGGG", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = ResearchView::Theme::colorFromHex(QString::fromUtf8(c.text));
        // Stops the test on a mismatch, so that below both values are either present or absent and
        // can be read.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->rgba(), c.expected->rgba()) << c.text;
        }
    }
    EXPECT_EQ(ResearchView::Theme::accentPrimary(), QColor(0x63, 0x66, 0xf1));
    EXPECT_EQ(ResearchView::Theme::bgPrimary(), QColor(0xF7, 0xF8, 0xFA));
    // QColor keeps alpha as a rounded integer, so an exact comparison could fail. The tolerance is
    // still tight enough to tell 0.08 from 20/255, which is about 0.0784.
    EXPECT_NEAR(ResearchView::Theme::borderSubtle().alphaF(), 0.08, 0.001);
}

TEST(ResearchView, GroupsByDayInTheUsersZoneKeepingTheBackendOrder)
{
    const QTimeZone zone("Europe/Berlin");
    // 00:30 in Berlin: still the 23rd in UTC, so the day boundary must be the zone's.
    const QDateTime now(QDate(2026, 3, 24), QTime(0, 30), zone);
    // The sessions are out of date order on purpose, to show that grouping does not sort. Berlin
    // is one hour ahead of UTC on these days. "frac" would be 00:20 on the 24th, so landing under
    // Older proves that its date was not read.
    const QList<ResearchSession> list = {
        session("old", "a", "2026-03-14T08:00:00Z"),       // 10 days
        session("today", "b", "2026-03-23T23:15:00Z"),      // 00:15 Berlin on the 24th
        session("frac", "c", "2026-03-23T23:20:00.123Z"),   // fractional seconds: unparsable
        session("yday", "d", "2026-03-23T09:00:00+01:00"),
        session("three", "e", "2026-03-21T12:00:00Z"),
        session("bad", "f", "yesterday"),
        session("today2", "g", "2026-03-24T00:10:00+01:00"),
    };
    const auto groups = ResearchView::groupSessionsByDate(list, now, zone);
    QStringList got;
    for (const auto &g : groups) {
        QStringList ids;
        for (const auto &s : g.sessions)
            ids << s.id;
        got << g.title + ":" + ids.join(',');
    }
    // Groups come in a fixed order from newest to oldest, and each keeps the order of the list.
    // Sessions with unreadable dates are not lost but join Older in their place: old, frac, bad.
    EXPECT_EQ(got, QStringList({"Today:today,today2", "Yesterday:yday", "This Week:three", "Older:old,frac,bad"}));
    EXPECT_TRUE(ResearchView::groupSessionsByDate({}, now, zone).isEmpty());
}

TEST(ResearchView, HistoryTitleCutsAtTwentyFourCharacters)
{
    // A title of 24 characters stays whole; the 25th causes a cut to 24 plus three dots, so the
    // shown text can be 27 long. Counting QString units would fail here: 24 rockets take 48 units,
    // and the accented row takes 49 units for its 25 characters.
    const struct {
        QString query;
        QString shown;
    } cases[] = {
        {QStringLiteral("123456789012345678901234"), QStringLiteral("123456789012345678901234")},
        {QStringLiteral("1234567890123456789012345"), QStringLiteral("123456789012345678901234...")},
        // Emoji and combined letters count as one character each.
        {QStringLiteral("🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀"),
         QStringLiteral("🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀")},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                        "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301x"),
         QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                        "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301...")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResearchView::historyTitle(c.query), c.shown) << c.query.toStdString();
}

TEST(ResearchView, ReopenedSessionShowsFirstQuestionAnswerThenLaterQuestions)
{
    // Follow-up questions are stored in one query text, joined by an arrow with a blank on each
    // side. The session has a single summary, so it follows the first question and the later ones
    // stand without answers: A, summary, B, C.
    ResearchSession s = session("S", "A \u2192 B \u2192 C");
    s.sources = sources(2);
    const QList<Msg> msgs = ResearchView::messagesOfSession(s);
    ASSERT_EQ(msgs.size(), 4);
    EXPECT_EQ(msgs[0].type, Msg::MessageType::user);
    EXPECT_EQ(msgs[0].content, "A");
    EXPECT_EQ(msgs[1].type, Msg::MessageType::result);
    EXPECT_EQ(msgs[1].content, s.summary);
    EXPECT_EQ(msgs[1].sources, s.sources);
    EXPECT_EQ(msgs[2].content, "B");
    EXPECT_EQ(msgs[3].content, "C");
    // Taking the user messages back out gives the original questions in order, with the result in
    // between left out.
    EXPECT_EQ(ResearchView::userQueriesOf(msgs), QStringList({"A", "B", "C"}));
    // Messages of the same kind need ids of their own.
    EXPECT_NE(msgs[0].id, msgs[2].id);
    // An arrow without its blanks is part of the question.
    EXPECT_EQ(ResearchView::messagesOfSession(session("T", "x\u2192y")).size(), 2);
}

TEST(ResearchView, ContextHoldsOnlyResultTexts)
{
    // The list mixes answered, stopped and failed questions, so a stray question, progress or
    // error text would show up in the context.
    const QList<Msg> msgs = {Msg::user("q1"), Msg::progress("p1", {}), Msg::result("answer one", {}),
                             Msg::user("q2"), Msg::progress("p2", {}), Msg::error("Research stopped. Edit your query and try again."),
                             Msg::user("q3"), Msg::error("No results received from research"),
                             Msg::user("q4"), Msg::result("answer four", sources(1))};
    // Answers are joined by a blank line in conversation order, with no separator at either end.
    // Without any answer the context is empty.
    EXPECT_EQ(ResearchView::contextOf(msgs), QStringLiteral("answer one\n\nanswer four"));
    EXPECT_EQ(ResearchView::contextOf({Msg::user("q"), Msg::error("boom")}), QString());
}

TEST(ResearchView, StepTypesAreTheSixExactNames)
{
    // Matching is exact: a capital letter or a leading blank gives no type, and unlike the colour
    // reader nothing is trimmed. "complete" is no step type either.
    const QList<QPair<QString, std::optional<StepType>>> cases = {
        {"starting", StepType::starting},     {"thinking", StepType::thinking},
        {"searching", StepType::searching},   {"reading", StepType::reading},
        {"analyzing", StepType::analyzing},   {"summarizing", StepType::summarizing},
        {"complete", std::nullopt},           {"Thinking", std::nullopt},
        {" searching", std::nullopt},         {"", std::nullopt},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(ResearchView::ProgressStep::typeFromText(text), type) << text.toStdString();
}

TEST(ResearchView, CardHeights)
{
    const int c = 720;
    EXPECT_EQ(ResearchView::bubbleHeight("Hi", c), 62);
    EXPECT_GT(ResearchView::bubbleHeight(QString(400, QLatin1Char('w')).replace(QLatin1String("wwww"), "www "), c), 62);

    const Msg plain = Msg::result("Short.", {});
    // The expected heights are written as sums to show their parts: 30 and 170 are there even
    // without sources, and each source shown adds 56.
    EXPECT_EQ(ResearchView::resultCardHeight(plain, c), 30 + 170);
    const Msg seven = Msg::result("Short.", sources(7));
    // Seven sources add no more than five would: 30 + 280 + 170 = 480. Three stay below that limit
    // and give 30 + 168 + 170 = 368.
    EXPECT_EQ(ResearchView::resultCardHeight(seven, c), 30 + 5 * 56 + 170);
    const Msg three = Msg::result("Short.", sources(3));
    EXPECT_EQ(ResearchView::resultCardHeight(three, c), 30 + 3 * 56 + 170);

    ResearchView::ProgressStep start{"1", StepType::starting, "go", {}, {}, false};
    ResearchView::ProgressStep think{"2", StepType::thinking, "think", {}, {}, false};
    EXPECT_EQ(ResearchView::progressCardHeight({}, true), 70);
    // A lone starting step leaves the card at 70, the same as no steps at all.
    EXPECT_EQ(ResearchView::progressCardHeight({start}, true), 70);
    // Once a second step follows, the starting step counts as a row too: 88 + 80 = 168. With the
    // flag false the same two steps give 70 again.
    EXPECT_EQ(ResearchView::progressCardHeight({start, think}, true), 2 * 44 + 80);
    EXPECT_EQ(ResearchView::progressCardHeight({start, think}, false), 70);
}

TEST(ResearchView, DomainsAndOpenableAddresses)
{
    const struct {
        const char *url;
        const char *domain;
        bool openable;
    } cases[] = {
        {"https://www.nature.com/articles/1", "nature.com", true},
        {"http://docs.www.example.org/x", "docs.example.org", true},
        {"HTTPS://Example.COM", "example.com", true},
        {"file:///etc/passwd", "file:///etc/passwd", false},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"mailto:a@b.c", "mailto:a@b.c", false},
        {"not a url", "not a url", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ResearchView::domainOf(c.url), QString::fromUtf8(c.domain)) << c.url;
        EXPECT_EQ(ResearchView::isOpenableURL(c.url), c.openable) << c.url;
    }
}

TEST(ResearchDetailCard, CopyTextAndDate)
{
    ResearchSession s = session("S", "Why is the sky blue?", "2026-01-05T09:00:00Z");
    s.summary = "Rayleigh scattering.";
    // With no sources the heading stays and the text ends in a line feed. With sources, line feeds
    // stand only between the entries, so the last one has none after it, and snippets are left
    // out.
    EXPECT_EQ(ResearchDetailCard::copyText(s),
              QStringLiteral("Research: Why is the sky blue?\n\nSummary:\nRayleigh scattering.\n\nSources:\n"));
    s.sources = {{"NASA", "https://nasa.gov/sky", "snippet not copied"}, {"Wiki", "https://en.wikipedia.org/wiki/Sky", ""}};
    EXPECT_EQ(ResearchDetailCard::copyText(s),
              QStringLiteral("Research: Why is the sky blue?\n\nSummary:\nRayleigh scattering.\n\nSources:\n"
                             "• NASA: https://nasa.gov/sky\n• Wiki: https://en.wikipedia.org/wiki/Sky"));
    EXPECT_EQ(ResearchDetailCard::dateText(""), QString());
    EXPECT_EQ(ResearchDetailCard::dateText("last Tuesday"), QStringLiteral("last Tuesday"));
    // Fractional seconds are not read here either, just as in the grouping by day, and a date that
    // cannot be read is shown unchanged.
    EXPECT_EQ(ResearchDetailCard::dateText("2026-01-05T09:00:00.5Z"), QStringLiteral("2026-01-05T09:00:00.5Z"));
    // The exact wording may depend on the machine's locale and time zone, so only a change of form
    // and the year are checked. The fifth of January falls in 2026 in every zone.
    const QString shown = ResearchDetailCard::dateText("2026-01-05T09:00:00Z");
    EXPECT_NE(shown, QStringLiteral("2026-01-05T09:00:00Z"));
    EXPECT_TRUE(shown.contains("2026")) << shown.toStdString();
}
