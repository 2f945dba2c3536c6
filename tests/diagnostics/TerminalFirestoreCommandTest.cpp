/*
 * Runs the status, sync and stats subcommands of the firestore command against a FakeBackend.
 * Status depends on the health route, sync on the history reply, and stats on four lists that are
 * fetched separately and reported together. For sync and stats a list counts as read only if the
 * HTTP status is a success and the reply holds the expected array. Otherwise the reason is
 * printed, so that a failed read is not taken for an empty list.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using Theme = TerminalView::Theme;

TEST(TerminalFirestoreCommand, StatusAndUnknownSubcommands)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    backend.peer().route("GET", "/health", FakeReply::json({{"status", "ok"}}));
    // Without a subcommand the command does the same as "firestore status".
    QString out = runCommand(t, "firestore", "Firestore: ");
    EXPECT_TRUE(out.startsWith("\n🔥 FIRESTORE\n" + QString(53, QChar(0x2500)) + "\n\nChecking Firestore connection...\n"));
    EXPECT_TRUE(out.contains("  ✅ Firestore: Connected\n"));
    backend.peer().route("GET", "/health", FakeReply::text("down", 503));
    out = runCommand(t, "firestore status", "Firestore: ");
    EXPECT_TRUE(out.contains("  ❌ Firestore: Not connected\n"));
    // Reasons are indented by five spaces, so this checks that the plain status names none for the
    // failure.
    EXPECT_FALSE(out.contains("     "));
    // An unknown word prints two lines. "Available" starts the second, so the first is there as
    // well.
    out = runCommand(t, "firestore purge", "Available");
    EXPECT_TRUE(out.contains("Unknown subcommand: purge\nAvailable: status, sync, stats\n"));
    EXPECT_EQ(colourOf(t, "Unknown subcommand: "), Theme::accentRed());
}

TEST(TerminalFirestoreCommand, SyncCountsOnlyAHistoryRead)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // An empty history list is a successful sync. With an error status the reason is the status
    // alone. An HTML page sent with status 200 fails as well, and there the reason adds what was
    // missing from the reply.
    const struct {
        FakeReply reply;
        QString printed;
    } cases[] = {
        {FakeReply::json({{"history", QJsonArray{}}}), "  ✅ Sync complete\n"},
        {FakeReply::json({{"error", "boom"}}, 500), "  ❌ Sync failed\n     HTTP 500\n"},
        {FakeBackend::htmlErrorPage(200), "  ❌ Sync failed\n     HTTP 200: no history in the reply\n"},
        {FakeBackend::htmlErrorPage(502), "  ❌ Sync failed\n     HTTP 502\n"},
    };
    for (const auto &c : cases) {
        backend.historyReply(c.reply);
        const QString out = runCommand(t, "firestore sync", c.printed);
        EXPECT_TRUE(out.contains("Syncing with Firestore...\n"));
        // Skips the two leading spaces and takes the mark with the start of the text, as in "✅
        // Sync c".
        EXPECT_EQ(colourOf(t, c.printed.mid(2, 8)), c.printed.contains("✅") ? Theme::accentGreen() : Theme::accentRed());
    }
}

TEST(TerminalFirestoreCommand, StatsSortsTheQualifyingListsAndTotalsThem)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // The elements are plain numbers and still count as three documents, since only the length of
    // the array matters.
    backend.historyItems(QJsonArray{1, 2, 3});
    backend.peer().routePrefix("GET", "/notes/", FakeReply::json({{"notes", "broken"}}));
    // This reply is the last to arrive, yet its line keeps its place by name, so the output has to
    // wait for all four lists.
    backend.researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{QJsonObject{}}}}).withDelay(0.2));
    backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{1, 2}}}));
    // The user ID is printed at the end, after the statistics. The total is made of the lists that
    // were read: 2 calls, 3 history entries and 1 research session give 6.
    const QString out = runCommand(t, "firestore stats", "User ID: ");
    const QString rule = QString(41, QChar(0x2500));
    // The list that could not be read is named as such, not counted as empty.
    EXPECT_TRUE(out.contains("\n📊 Collection Statistics\n" + rule + "\n"
                             "  Calls               2 documents\n"
                             "  History             3 documents\n"
                             "  Research Sessions   1 documents\n"
                             + rule + "\n  Total                 6 documents\n"
                             "  ⚠️ Not counted, could not be read:\n"
                             "     Notes: no notes list in the reply\n\n  User ID: "
                             + DeviceIdManager::shared().deviceId().left(16) + "...\n"))
        << out.toStdString();
    EXPECT_EQ(colourOf(t, "  Total "), Theme::textMuted());
}

// With no list read there is nothing to total: the command says the lists could not be read, and
// why for each, instead of "Total 0 documents".
TEST(TerminalFirestoreCommand, StatsSaysTheListsCouldNotBeReadWhenNoneWas)
{
    FakeBackend backend;
    TerminalView t(nullptr, testSettings());
    // The four lists fail in different ways: an error object with status 500, an HTML page with
    // 502, a successful reply without a sessions array, and a proper list sent with 503.
    backend.historyReply(FakeReply::json({{"error", "boom"}}, 500));
    backend.peer().routePrefix("GET", "/notes/", FakeBackend::htmlErrorPage(502));
    backend.researchHistoryReply(FakeReply::json({{"success", false}}));
    // The array in this reply is usable, but the status rules it out, so the one call is not
    // counted and the reason is "HTTP 503".
    backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{1}}}, 503));
    const QString out = runCommand(t, "firestore stats", "User ID: ");
    const QString rule = QString(41, QChar(0x2500));
    EXPECT_TRUE(out.contains("\n📊 Collection Statistics\n" + rule + "\n"
                             "  ❌ The lists could not be read\n"
                             "     Calls: HTTP 503\n"
                             "     History: HTTP 500\n"
                             "     Notes: HTTP 502\n"
                             "     Research Sessions: no sessions list in the reply\n\n  User ID: "))
        << out.toStdString();
    // The total line is dropped altogether, so no zero can be mistaken for a count.
    EXPECT_FALSE(out.contains("Total")) << out.toStdString();
    EXPECT_EQ(colourOf(t, "  ❌ The lists"), Theme::accentRed());
}
