/*
 * Drives the terminal's research command against a fake backend and checks the printed text, its
 * colours and the requests that were sent. A test sets one history reply, which stays in force for
 * the commands that follow until another replaces it. It then runs a line through runCommand,
 * which empties the output, waits for a marker text and returns what was printed. The marker is
 * itself a check, because the helper records a failure when it never appears. Listing, showing one
 * session and statistics all read the same history reply, so one set of sessions can serve several
 * forms of the command.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "research/ResearchTestUtil.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QRegularExpression>

using Theme = TerminalView::Theme;

namespace {

// The sources parameter is a plain JSON value rather than an array so that tests can pass
// malformed data, such as the number 3 or the string "none".
QJsonObject session(const QString &id, const QString &query, const QJsonValue &sources = QJsonArray{},
                    const QString &createdAt = "2024-05-01T10:20:30.000Z")
{
    return QJsonObject{{"id", id}, {"query", query}, {"sources", sources}, {"createdAt", createdAt}};
}

// Numbers start at 1 and appear in both id and query, so a test can tell from "query 3" that the
// third session was printed. Zero gives an empty array.
QJsonArray sessions(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i)
        a.append(session(QString("session-%1-abcdef").arg(i), QString("query %1").arg(i), QJsonArray{1, 2}));
    return a;
}

FakeReply sessionsReply(const QJsonArray &list)
{
    return FakeReply::json({{"sessions", list}});
}

// Counts compact rows by their "#01 [" start. The multiline option lets ^ match at each line;
// without it at most one row would be found. The pattern wants exactly two digits, which is enough
// for the 50 rows expected at most here.
int rows(const QString &out)
{
    return out.count(QRegularExpression("^#\\d\\d \\[", QRegularExpression::MultilineOption));
}

} // namespace

TEST(TerminalResearchCommand, ListsWithLimitsAndTipsForTheResearchIdentity)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // The first number is what the backend serves, and rows is what must be printed. The default
    // limit is 10, and -a raises it to 50 and wins over -n 5. A zero or negative -n prints no
    // rows. The tip is expected exactly when rows are held back: 12 sessions with 10 shown has it,
    // 10 with 10 shown does not.
    const struct {
        int sessions;
        QString line;
        int rows;
        bool tip;
    } cases[] = {
        {12, "research", 10, true},
        {10, "research list", 10, false},
        {60, "research -a", 50, true},
        {60, "research -a -n 5", 50, true},
        {3, "research -n 0", 0, true},
        {3, "research -n -5", 0, true},
        {12, "research -n 5", 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        backend.researchHistoryReply(sessionsReply(sessions(c.sessions)));
        const QString out = runCommand(t, c.line, " (showing ");
        EXPECT_TRUE(out.startsWith("\n🔬 DEEP RESEARCH\n" + terminalRule + "\nFetching research sessions...\n"));
        // The first figure is the size of the whole list, not of the printed part, as in 12
        // sessions (showing 10).
        EXPECT_TRUE(out.contains(QString("\n📊 Found %1 sessions (showing %2)\n\n").arg(c.sessions).arg(c.rows)));
        EXPECT_EQ(rows(out), c.rows);
        EXPECT_EQ(out.contains("\n💡 Use '-a' for all, '-v' for details, 'research show <id>' for full session\n"), c.tip);
    }
    // Signed out, the device id stands in the path and no Authorization header goes out. These
    // checks must stay above the sign-in, because account lives to the end of the test.
    EXPECT_EQ(backend.researchHistoryRequests().last().path, "/research/history/" + DeviceIdManager::shared().deviceId());
    EXPECT_TRUE(backend.researchHistoryRequests().last().header("Authorization").isEmpty());

    // Signed in, the list is the account's, as the Research tab saves it.
    SignedIn account("acct-42", "tok-research");
    runCommand(t, "research", "(showing");
    EXPECT_EQ(backend.researchHistoryRequests().last().path, "/research/history/acct-42");
    EXPECT_EQ(backend.researchHistoryRequests().last().header("Authorization"), "Bearer tok-research");
    runCommand(t, "research stats", "Avg Sources/Query");
    EXPECT_EQ(backend.researchHistoryRequests().last().path, "/research/history/acct-42");
}

TEST(TerminalResearchCommand, CompactRowsAndVerboseBlocks)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // This is 40 characters but 41 UTF-16 units, since the emoji is a surrogate pair. A limit
    // counted in units would cut it, possibly through the middle of the pair.
    const QString forty = QString(39, u'q') + "🔍";
    // The second session has a number for sources and an empty date. The third has numbers for id
    // and date and no sources, and the fourth has no query at all. None of this may stop the rest
    // of the list from printing.
    backend.researchHistoryReply(sessionsReply(QJsonArray{
        session("0123456789abcdef", forty, QJsonArray{QJsonObject{{"title", "A"}}, "plain"}),
        session("x", forty + "r", 3, ""),
        QJsonObject{{"id", 12}, {"query", "numbers"}, {"createdAt", 5}, {"summary", "l1\nl2\nl3\nl4\nl5\nl6\nl7"}},
        QJsonObject{{"id", "five"}, {"summary", QString(61, u's') + "\n" + QString(60, u'u') + "\nc\nd\ne"}},
    }));
    QString out = runCommand(t, "research", "(showing");
    // The id is cut to 8 characters and the date to its day. A plain string counts as a source
    // here, just as an object does.
    EXPECT_TRUE(out.contains("#01 [01234567...] " + forty + "\n    📅 2024-05-01 📚 2 sources\n")) << out.toStdString();
    // One character over the limit brings the "...". Row #03 follows at once, because without a
    // usable date or source the second line is left out. The dots after the id are added even to
    // the one-letter id.
    EXPECT_TRUE(out.contains("#02 [x...] " + forty + "...\n#03"));
    EXPECT_TRUE(out.contains("#03 [unknown...] numbers\n#04 [five...] \n"));
    EXPECT_EQ(colourOf(t, "#01"), Theme::accentYellow());
    EXPECT_EQ(colourOf(t, "[01234567...] "), Theme::textMuted());
    EXPECT_EQ(colourOf(t, "📚 2 sources"), Theme::textSecondary());

    out = runCommand(t, "research -v", "Session #4");
    EXPECT_TRUE(out.contains("\n🔬 DEEP RESEARCH [verbose]\n"));
    // Verbose blocks keep 12 characters of the id and the time down to the second, and print the
    // query uncut. Unlike the compact row, they state a source count of 0.
    EXPECT_TRUE(out.contains("┌─ Session #1 [0123456789ab...]\n│ 📅 2024-05-01T10:20:30\n│ 🔍 Query:\n│   " + forty
                             + "\n│ 📚 Sources: 2\n" + terminalBoxClosing));
    EXPECT_TRUE(out.contains("┌─ Session #2 [x...]\n│ 🔍 Query:\n│   " + forty + "r\n│ 📚 Sources: 0\n"));
    // Seven summary lines are cut to the first five plus the "more" line.
    EXPECT_TRUE(out.contains("┌─ Session #3 [unknown...]\n│ 🔍 Query:\n│   numbers\n│ 📚 Sources: 0\n│ 📋 Summary:\n"
                             "│   l1\n│   l2\n│   l3\n│   l4\n│   l5\n│   ... (more)\n" + terminalBoxClosing));
    // Exactly five lines bring no "more" line. Line width has its own limit of 60: 61 letters are
    // cut to 60 with dots, while 60 stay whole.
    EXPECT_TRUE(out.contains("│ 📋 Summary:\n│   " + QString(60, u's') + "...\n│   " + QString(60, u'u')
                             + "\n│   c\n│   d\n│   e\n" + terminalBoxClosing));
    EXPECT_EQ(colourOf(t, "... (more)"), Theme::textMuted());
}

TEST(TerminalResearchCommand, ShowFindsByPrefixOrContainsWithCaseKept)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    backend.researchHistoryReply(sessionsReply(QJsonArray{
        session("x-abc-1", "first", QJsonArray{"a", "b"}),
        session("abc-2", "second"),
        QJsonObject{{"id", "Sess-XYZ"}, {"query", "mixed"}, {"createdAt", "2024-05-01T10:20:30.000Z"},
            {"summary", "line a\nline b"},
            {"sources", QJsonArray{QJsonObject{{"title", "Doc"}, {"url", "https://example.com/" + QString(60, u'p')}},
                            QJsonObject{{"url", 4}}}}},
    }));
    // The url is cut to 60 characters without dots: 20 come before the run of p, so 40 of the 60
    // letters remain. The second source has no title and a number for its url, so it becomes
    // "Untitled" with no url line.
    const QString mixedDetail = "\n📄 Research Session\n" + terminalRule + "\n\n  ID:         Sess-XYZ\n"
        "  Created:    2024-05-01T10:20:30.000Z\n\n🔍 Query\n  mixed\n\n📚 Sources (2)\n"
        "  1. Doc\n     https://example.com/" + QString(40, u'p') + "\n  2. Untitled\n\n📋 Summary\n  line a\n  line b\n";
    // The first session in list order that matches wins: "abc" finds x-abc-1, which merely
    // contains it, ahead of abc-2, which begins with it. The word show may be left out, -v changes
    // nothing in the detail, and "sess-xyz" fails because case counts.
    const struct {
        QString line;
        QString printed;
    } cases[] = {
        {"research show abc", "  ID:         x-abc-1\n"},
        {"research abc-2", "  ID:         abc-2\n"},
        {"research show Sess-XYZ", mixedDetail},
        {"research -v show XYZ", mixedDetail},
        {"research sess-xyz", "❌ Session not found: sess-xyz\n"},
        {"research show", "Usage: research show <id>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString out = runCommand(t, c.line, c.printed);
        EXPECT_FALSE(out.contains("(showing"));
    }
    // Plain-text sources count nowhere in the detail.
    QString out = runCommand(t, "research show x-abc", "  ID:         x-abc-1\n");
    // The compact list does count such entries, so the two forms differ on purpose-built data like
    // this.
    EXPECT_FALSE(out.contains("Sources"));
    EXPECT_TRUE(out.contains("Fetching session x-abc...\n"));
    EXPECT_EQ(colourOf(t, "Fetching session"), Theme::textMuted());

    // A missing id must be answered without asking the backend. The queue is drained before the
    // second count so that a request still waiting there would be noticed.
    const int before = backend.researchHistoryRequests().size();
    out = runCommand(t, "research show", "Usage");
    EXPECT_EQ(colourOf(t, "Usage: research show"), Theme::accentYellow());
    drainMainQueue();
    EXPECT_EQ(backend.researchHistoryRequests().size(), before);
}

TEST(TerminalResearchCommand, StatsAndTheFailureTable)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // Sources add up to 3 + 1 + 0, as the string "none" is not an array. The average is 4 / 3,
    // printed as 1.3. The -j flag leaves the statistics in text form.
    backend.researchHistoryReply(sessionsReply(QJsonArray{session("a", "q", QJsonArray{1, 2, 3}),
        session("b", "q", QJsonArray{"x"}), session("c", "q", "none")}));
    QString out = runCommand(t, "research stats -j", "Avg Sources/Query");
    EXPECT_TRUE(out.contains("Calculating research statistics...\n\n\n📊 Research Statistics\n  Total Sessions:    3\n"
                             "  Total Sources:     4\n  Avg Sources/Query: 1.3\n"))
        << out.toStdString();
    EXPECT_EQ(colourOf(t, "Total Sessions"), Theme::textSecondary());

    const QString none = "\nNo research sessions found\n💡 Use Deep Research tab to create sessions\n";
    // The same reply goes through all three forms. The list reports "none found" for JSON without
    // usable sessions, whatever the status, and an invalid response for a body that is not JSON.
    // Show and stats treat both as a failed fetch. An empty array is a valid answer: show finds
    // nothing, and stats prints an average of 0.0 instead of dividing by zero.
    const struct {
        FakeReply reply;
        QString list;
        QString detail;
        QString stats;
    } cases[] = {
        {FakeReply::json({{"error", "boom"}}, 500), none, "❌ Could not fetch session\n", "Could not fetch research data\n"},
        {FakeReply::json({}), none, "❌ Could not fetch session\n", "Could not fetch research data\n"},
        {FakeReply::json({{"sessions", "x"}}), none, "❌ Could not fetch session\n", "Could not fetch research data\n"},
        {FakeReply::json({{"sessions", QJsonArray{1}}}), none, "❌ Could not fetch session\n",
            "Could not fetch research data\n"},
        {FakeReply::json({{"sessions", QJsonArray{}}}), none, "❌ Session not found: abc\n",
            "  Total Sessions:    0\n  Total Sources:     0\n  Avg Sources/Query: 0.0\n"},
        {FakeBackend::htmlErrorPage(502), "❌ Invalid response from server\n", "❌ Could not fetch session\n",
            "Could not fetch research data\n"},
        {FakeReply::text("", 200), "❌ Invalid response from server\n", "❌ Could not fetch session\n",
            "Could not fetch research data\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString() + " / " + c.detail.toStdString());
        backend.researchHistoryReply(c.reply);
        out = runCommand(t, "research -j", c.list);
        EXPECT_FALSE(out.contains("Found"));
        // With -j, a failed or empty list must give the message alone, without the opening of a
        // JSON array.
        EXPECT_FALSE(out.contains("[\n"));
        runCommand(t, "research show abc", c.detail);
        EXPECT_EQ(colourOf(t, c.detail.left(8)), Theme::accentRed());
        runCommand(t, "research stats", c.stats);
    }

    backend.researchHistoryReply(sessionsReply(sessions(3)));
    // JSON output wins over -v, so neither the count line nor the boxes appear, but -n still
    // limits it: two of the three sessions are printed.
    out = runCommand(t, "research -j -n 2 -v", "\n]\n");
    EXPECT_FALSE(out.contains("Found"));
    EXPECT_FALSE(out.contains("┌─"));
    EXPECT_TRUE(out.contains("\"query\" : \"query 2\""));
    EXPECT_FALSE(out.contains("query 3"));
}
