/*
 * Runs the history and calls commands of a TerminalView against a FakeBackend and compares the
 * printed text and its colours. A test makes the backend before the terminal, sets the reply to
 * serve, then passes runCommand the command line and a piece of the text it should print. One
 * terminal often serves a whole table of cases, so the reply has to be set again before each
 * command. The last test leaves runCommand aside and sends commands directly, because it needs
 * replies that are still on their way when a terminal is destroyed or a second command starts.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <memory>

using Theme = TerminalView::Theme;

namespace {

// Bottom edge of a verbose box. The verbose tests hand it to runCommand because it is the last
// line of an entry, so the text above it is there to compare.
const QString closing = QString("└") + QString(40, QChar(0x2500));

// Numbers start at 1, so "input 2" is the second entry of the reply. The mode has nine letters,
// one more than the mode column of a compact row holds.
QJsonArray historyEntries(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i)
        a.append(QJsonObject{{"mode", "dictation"}, {"input", QString("input %1").arg(i)}});
    return a;
}

// Each call is completed, so counting "[completed]" in the output counts the printed rows.
QJsonArray calls(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i)
        a.append(QJsonObject{{"caller_name", QString("Caller %1").arg(i)}, {"duration", 61}, {"status", "completed"}});
    return a;
}

} // namespace

TEST(TerminalHistoryCommand, ListsCompactRowsWithLimitsAndTips)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // Without flags at most 10 rows are shown, and with -a at most 100, even when -n 5 is also
    // given. Zero and negative limits show no row but still report how many entries were found.
    // The tips appear when fewer rows are shown than found, such as 10 of 12, and stay away for 3
    // of 3.
    const struct {
        int entries;
        QString line;
        int rows;
        bool tips;
    } cases[] = {
        {3, "history", 3, false},
        {12, "history", 10, true},
        {120, "history -a", 100, true},
        {120, "history -a -n 5", 100, true},
        {5, "history -n 0", 0, true},
        {5, "history -n -5", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        backend.historyItems(historyEntries(c.entries));
        const QString out = runCommand(t, c.line, " (showing ");
        EXPECT_TRUE(out.startsWith("\n📜 VOICE COMMAND HISTORY\n" + terminalRule + "\nFetching history from server...\n"));
        EXPECT_TRUE(out.contains(QString("📊 Found %1 entries (showing %2)\n\n").arg(c.entries).arg(c.rows)));
        // The mode is cut to eight characters, so "dictation" has to be counted as "[dictatio]".
        EXPECT_EQ(out.count("[dictatio] input"), c.rows);
        EXPECT_EQ(out.contains("💡 Use '-a' or '--all' to show all entries\n💡 Use '-v' for verbose output"), c.tips);
    }
    // Stops the test on an empty list, since last() needs at least one element.
    ASSERT_FALSE(backend.historyRequests().isEmpty());
    EXPECT_EQ(backend.historyRequests().last().path, "/history/" + DeviceIdManager::shared().deviceId());
}

TEST(TerminalHistoryCommand, CutsModesAndInputsAndReadsTheFallbackTime)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // Exactly the longest input a compact row prints whole. With the added "b" it is 51
    // characters, so the row prints the first 50 and "...".
    const QString fifty(50, u'a');
    // The short mode "abc" is padded to eight characters and "researching" is cut to "research".
    // The third entry has no mode and a number as input, which print as "unknown" and as nothing.
    // The fourth has a numeric timestamp, so its time comes from created_at.
    backend.historyItems(QJsonArray{
        QJsonObject{{"mode", "abc"}, {"input", fifty}},
        QJsonObject{{"mode", "researching"}, {"input", fifty + "b"}},
        QJsonObject{{"input", 5}},
        QJsonObject{{"mode", "chat"}, {"input", "👍🏽 ok"}, {"timestamp", 17}, {"created_at", "2026-03-01T10:20:30.123Z"},
            {"output", "1\n2\n3\n4\n5\n6\n7"}, {"app_context", "Editor"}},
    });
    QString out = runCommand(t, "history", "Found");
    EXPECT_TRUE(out.contains("#01 [abc     ] " + fifty + "\n"));
    EXPECT_TRUE(out.contains("#02 [research] " + fifty + "...\n"));
    EXPECT_TRUE(out.contains("#03 [unknown ] \n"));
    EXPECT_EQ(colourOf(t, "#01"), Theme::accentYellow());
    EXPECT_EQ(colourOf(t, "[abc"), Theme::accentPurple());

    // The filter ignores case: HAT matches the mode "chat" and none of the other entries. The
    // count is taken after filtering, hence 1 and not 4.
    out = runCommand(t, "history -v --filter HAT", closing);
    EXPECT_TRUE(out.contains(" [verbose] [filter: HAT]\n"));
    EXPECT_TRUE(out.contains("Found 1 entries (showing 1)"));
    // The time is cut after the seconds, which drops ".123Z". The output has seven lines: five are
    // printed and the rest is summed up as "2 more lines".
    EXPECT_TRUE(out.contains("┌─ Entry #1 [chat] in Editor\n│ 📅 2026-03-01T10:20:30\n│ 🎤 Input:\n│   👍🏽 ok\n"
                             "│ 💬 Output:\n│   1\n│   2\n│   3\n│   4\n│   5\n│   ... (2 more lines)\n"
                             + closing + "\n\n"));
    EXPECT_EQ(colourOf(t, "Editor"), Theme::accentBlue());
}

TEST(TerminalHistoryCommand, ReplyVariants)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // What the body holds decides the message, not the HTTP status. A JSON object without a usable
    // list of entries gives the muted "No history data" line, even with status 500. A body that is
    // no JSON object, such as null, an HTML page or nothing at all, gives the red error. A valid
    // list that is empty, or empty after filtering, gives "No history entries found", and -j does
    // not turn that into an empty array.
    const struct {
        FakeReply reply;
        QString line;
        QString printed;
        QColor colour;
    } cases[] = {
        {FakeReply::json({{"error", "boom"}}, 500), "history", "No history data in response\n", Theme::textMuted()},
        {FakeReply::json({{"history", "nope"}}), "history", "No history data in response\n", Theme::textMuted()},
        {FakeReply::json({{"history", QJsonArray{1, 2}}}), "history", "No history data in response\n", Theme::textMuted()},
        {FakeReply::json({}), "history", "No history data in response\n", Theme::textMuted()},
        {FakeReply::text("null", 200, "application/json"), "history", "❌ Invalid response from server\n", Theme::accentRed()},
        {FakeBackend::htmlErrorPage(502), "history", "❌ Invalid response from server\n", Theme::accentRed()},
        {FakeReply::text("", 200), "history", "❌ Invalid response from server\n", Theme::accentRed()},
        {FakeReply::json({{"history", QJsonArray{}}}), "history -j",
            "No history entries found\n💡 Use voice commands to build history\n", Theme::textMuted()},
        {FakeReply::json({{"history", historyEntries(2)}}), "history --filter email",
            "No history entries found\n", Theme::textMuted()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printed.toStdString());
        backend.historyReply(c.reply);
        const QString out = runCommand(t, c.line, c.printed);
        // The first ten characters are enough to find the message, and trimming keeps its line
        // break out of the search.
        EXPECT_EQ(colourOf(t, c.printed.trimmed().left(10)), c.colour);
        // The search is case-sensitive, so "No history entries found" does not count as the
        // "Found" summary line.
        EXPECT_FALSE(out.contains("Found"));
    }
}

TEST(TerminalHistoryCommand, JsonListsTheShownEntriesOnly)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // The limit applies to JSON output too: of four entries, -n 2 lets "input 2" through and stops
    // "input 3". The summary line is left out.
    backend.historyItems(historyEntries(4));
    const QString out = runCommand(t, "history -j -n 2", "]");
    EXPECT_FALSE(out.contains("Found"));
    EXPECT_TRUE(out.contains("\"input 2\""));
    EXPECT_FALSE(out.contains("\"input 3\""));
}

TEST(TerminalCallsCommand, FormatsDurations)
{
    // The pairs sit on both sides of each change of unit. From 3600 seconds on the seconds are
    // dropped, so 3661 gives "1h 1m" and not "1h 1m 1s". A negative value is printed as plain
    // seconds.
    const struct {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, "0s"}, {59, "59s"}, {60, "1m 0s"}, {61, "1m 1s"}, {3599, "59m 59s"}, {3600, "1h 0m"},
        {3661, "1h 1m"}, {-4, "-4s"}};
    for (const auto &c : cases)
        EXPECT_EQ(TerminalView::formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(TerminalCallsCommand, CompactRowsCutCallersAndColourStatuses)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    const QString twentyFive = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // The first name has 25 letters for a column of 20, so U to Y are cut. The second call has its
    // name under "caller", which is read when "caller_name" is absent. A duration that is a string
    // or has a fraction counts as 0 seconds, and an empty status prints as "[]".
    backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{
        QJsonObject{{"caller_name", twentyFive}, {"duration", 3661}, {"status", "completed"}},
        QJsonObject{{"caller", "Bobby"}, {"duration", "12"}, {"status", "missed"}},
        QJsonObject{{"duration", 12.5}, {"status", ""}},
        QJsonObject{{"caller_name", "😀x"}, {"duration", 59}, {"status", "ringing"}},
    }}}));
    const QString out = runCommand(t, "calls", "ringing");
    EXPECT_TRUE(out.startsWith("\n📞 CALL HISTORY\n" + terminalRule + "\nFetching call history...\n"));
    EXPECT_TRUE(out.contains("📊 Found 4 calls (showing 4)\n\n"));
    EXPECT_TRUE(out.contains("#01 ABCDEFGHIJKLMNOPQRST 1h 1m [completed]\n"));
    EXPECT_TRUE(out.contains("#02 Bobby                0s [missed]\n"));
    EXPECT_TRUE(out.contains("#03 Unknown              0s []\n"));
    // The caller column counts UTF-16 units: the emoji takes two.
    EXPECT_TRUE(out.contains("#04 😀x" + QString(17, u' ') + " 59s [ringing]\n"));
    // Compact rows use green for completed and red for missed; other statuses, the empty one
    // included, are yellow.
    EXPECT_EQ(colourOf(t, "[completed]"), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, "[missed]"), Theme::accentRed());
    EXPECT_EQ(colourOf(t, "[ringing]"), Theme::accentYellow());
    EXPECT_EQ(colourOf(t, "[]"), Theme::accentYellow());
    EXPECT_FALSE(out.contains("💡"));
}

TEST(TerminalCallsCommand, VerboseBlocksAndLimits)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // One character over the 60 that a transcript line may have, so it ends in "...".
    const QString long61 = QString(61, u'x');
    // Summary and transcript have six lines each but different limits: three summary lines are
    // printed with no sign of the rest, and five transcript lines followed by "(more)". The
    // 25-character name is printed whole, unlike in a compact row.
    backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{
        QJsonObject{{"caller_name", "A caller with a long name"}, {"duration", 65}, {"status", "completed"},
            {"timestamp", "2026-02-03T04:05:06Z"}, {"summary", "s1\ns2\ns3\ns4\ns5\ns6"},
            {"transcript", long61 + "\nt2\nt3\nt4\nt5\nt6"}},
    }}}));
    const QString out = runCommand(t, "calls -v", closing);
    EXPECT_TRUE(out.contains(" [verbose]\n"));
    EXPECT_TRUE(out.contains("┌─ Call #1 [completed]\n│ 👤 A caller with a long name\n│ 📅 2026-02-03T04:05:06\n"
                             "│ ⏱️  Duration: 1m 5s\n│ 📋 Summary:\n│   s1\n│   s2\n│   s3\n│ 🎤 Transcript:\n│   "
                             + QString(60, u'x') + "...\n│   t2\n│   t3\n│   t4\n│   t5\n│   ... (more)\n" + closing
                             + "\n\n"));
    // In a verbose box the status takes the colour of the heading, not the green of a compact row.
    EXPECT_EQ(colourOf(t, "[completed]"), Theme::accentPurple());

    // The limits work as for history: 10 rows by default, 100 with -a, none for a negative number.
    // The tip depends on rows being left out, so 2 of 2 prints none.
    const struct {
        int count;
        QString line;
        int rows;
        bool tip;
    } limits[] = {{5, "calls -n 3", 3, true}, {12, "calls", 10, true}, {120, "calls -a", 100, true},
        {5, "calls -n -5", 0, true}, {2, "calls", 2, false}};
    for (const auto &c : limits) {
        SCOPED_TRACE(c.line.toStdString());
        backend.callHistoryReply(FakeReply::json({{"calls", calls(c.count)}}));
        const QString listed = runCommand(t, c.line, "(showing");
        EXPECT_TRUE(listed.contains(QString("Found %1 calls (showing %2)").arg(c.count).arg(c.rows)));
        EXPECT_EQ(listed.count("[completed]"), c.rows);
        EXPECT_EQ(listed.contains("💡 Use '-a' to show all, '-v' for transcripts\n"), c.tip);
    }
}

TEST(TerminalCallsCommand, EmptyAndBrokenReplies)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // An object without a list of calls reads as "no calls", even with status 500, while an HTML
    // page is reported as invalid. With -j an empty list still prints the sentence.
    const struct {
        FakeReply reply;
        QString line;
        QString printed;
    } cases[] = {
        {FakeReply::json({{"calls", QJsonArray{}}}), "calls -j", "\nNo calls recorded yet\n💡 Make calls using the Calls tab\n"},
        {FakeReply::json({}, 500), "calls", "\nNo calls recorded yet\n"},
        {FakeReply::json({{"calls", "x"}}), "calls", "\nNo calls recorded yet\n"},
        {FakeBackend::htmlErrorPage(404), "calls", "❌ Invalid response from server\n"},
    };
    for (const auto &c : cases) {
        backend.callHistoryReply(c.reply);
        const QString out = runCommand(t, c.line, c.printed);
        EXPECT_FALSE(out.contains("Found")) << c.printed.toStdString();
    }
}

TEST(TerminalBackendCommands, RefusedConnectionPrintsTheErrorAndAClosedTerminalPrintsNothing)
{
    auto backend = std::make_unique<FakeBackend>();
    // Read while the backend is alive, so that the same address can be set again once it is gone
    // and the connection is refused.
    const QByteArray url = qgetenv("QUOVELL_BACKEND_URL");
    backend.reset();
    qputenv("QUOVELL_BACKEND_URL", url); // nothing listens there any more
    TerminalView t(nullptr, testSettings());
    const QString out = runCommand(t, "calls", "❌ Error: ");
    EXPECT_EQ(colourOf(t, "❌ Error: "), Theme::accentRed());
    // Clears the dead address before the next backend is made.
    qunsetenv("QUOVELL_BACKEND_URL");

    // A reply arriving after the terminal closed, and two commands crossing.
    FakeBackend slow;
    // The delay keeps the calls reply pending while the first terminal is destroyed, and lets the
    // history reply overtake it in the second.
    slow.callHistoryReply(FakeReply::json({{"calls", calls(1)}}).withDelay(0.3));
    slow.historyItems(historyEntries(2));
    auto closed = std::make_unique<TerminalView>(nullptr, testSettings());
    closed->processCommand("calls");
    closed.reset();
    TerminalView both(nullptr, testSettings());
    both.processCommand("calls");
    both.processCommand("history");
    // Each poll drains the main queue first, so that output waiting there reaches the terminal
    // before the text is read.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outputOf(both).contains("Found 1 calls") && outputOf(both).contains("Found 2 entries");
    }));
    // The quick history reply prints before the slow calls reply.
    EXPECT_LT(outputOf(both).indexOf("Found 2 entries"), outputOf(both).indexOf("Found 1 calls"));
    // One request is from the destroyed terminal and one from the open one, which shows that the
    // first really was sent before its terminal went away.
    EXPECT_TRUE(waitUntil([&] { return slow.requestsUnder("/calls/history/").size() == 2; }));
}
