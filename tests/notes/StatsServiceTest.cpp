/*
 * Checks how a user's statistics and history are read from the backend's replies and what the
 * caller gets when a reply is unusable. The parsers are fed bodies directly; the requests go to a
 * fake backend, and their results, log lines and the history cache file are compared. fetchStats
 * and fetchHistory turn the asynchronous calls into plain ones by waiting for the completion. The
 * service, the signed-in account, the environment and the cache folder are shared by the whole
 * process, so a test that changes one of them puts it back. A StdoutCapture has to exist before
 * the request whose log it reads.
 */
#include "accounts/FirebaseAuthService.h"
#include "core/Dispatch.h"
#include "notes/StatsService.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// What came of one request. The completion is counted, not just flagged, so that a second run
// shows as 2 and a missing one as 0.
struct StatsCall {
    int calls = 0;
    bool onMain = false;
    UserStats stats;
};

// Returns once the completion has run or the wait of 20000 is over; in the second case calls is
// still 0, which the callers' checks report.
StatsCall fetchStats(const QString &user = QStringLiteral("device_0123456789abcdef"))
{
    // Shared with the callback, so a completion that comes after the wait has ended still writes
    // to live memory and not to a stack frame that is gone.
    auto call = std::make_shared<StatsCall>();
    StatsService::shared().fetchStats(user, [call](const UserStats &s) {
        ++call->calls;
        call->onMain = Dispatch::isMainThread();
        call->stats = s;
    });
    waitUntil([&] { return call->calls > 0; }, 20000);
    // Runs what is still queued before the copy is taken, so that a repeated completion is counted
    // as well.
    drainMainQueue();
    return *call;
}

// The same record for a history request; items holds the list of the last completion.
struct HistoryCall {
    int calls = 0;
    bool onMain = false;
    QList<QJsonObject> items;
};

// Waits and drains as fetchStats does. The limit is passed on unchanged and does not cut the
// result here.
HistoryCall fetchHistory(int limit, const QString &user = QStringLiteral("device_0123456789abcdef"))
{
    auto call = std::make_shared<HistoryCall>();
    StatsService::shared().fetchHistory(user, limit, [call](const QList<QJsonObject> &items) {
        ++call->calls;
        call->onMain = Dispatch::isMainThread();
        call->items = items;
    });
    waitUntil([&] { return call->calls > 0; }, 20000);
    drainMainQueue();
    return *call;
}

// Makes n plain entries with distinct transcripts: items(3) holds t0, t1 and t2.
QJsonArray items(int n, const QString &prefix = QStringLiteral("t"))
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonObject{{"transcript", prefix + QString::number(i)}, {"mode", "plain"}});
    return a;
}

// Serves both as the reply sent and as the bytes expected in the cache file, so the compact form
// matters to the comparison.
QByteArray historyBody(const QJsonArray &a)
{
    return QJsonDocument(QJsonObject{{"history", a}}).toJson(QJsonDocument::Compact);
}

} // namespace

// A figure that is missing or of the wrong type becomes 0 and leaves the others alone; only a body
// without a "stats" object is unusable as a whole.
TEST(StatsService, StatisticsReadOnlyWholeNumbersFieldByField)
{
    struct Case {
        const char *name;
        const char *body;
        std::optional<std::array<qint64, 4>> stats; // none: unusable reply
    };
    // For averageWPM, 42.0 reads as 42, but 42.5 gives 0 rather than 42 or 43, and the text "42"
    // gives 0 too.
    const Case cases[] = {
        {"all four", R"({"stats":{"totalWords":1200,"averageWPM":42,"streak":3,"transcriptionCount":57}})",
         std::array<qint64, 4>{1200, 42, 3, 57}},
        {"integral fraction", R"({"stats":{"totalWords":1200,"averageWPM":42.0,"streak":3,"transcriptionCount":57}})",
         std::array<qint64, 4>{1200, 42, 3, 57}},
        {"fraction", R"({"stats":{"totalWords":1200,"averageWPM":42.5,"streak":3,"transcriptionCount":57}})",
         std::array<qint64, 4>{1200, 0, 3, 57}},
        {"text", R"({"stats":{"totalWords":1200,"averageWPM":"42","streak":3,"transcriptionCount":57}})",
         std::array<qint64, 4>{1200, 0, 3, 57}},
        {"null and bool", R"({"stats":{"totalWords":null,"averageWPM":true,"streak":3}})",
         std::array<qint64, 4>{0, 0, 3, 0}},
        {"empty stats", R"({"stats":{}})", std::array<qint64, 4>{0, 0, 0, 0}},
        {"no stats", R"({"totals":{}})", std::nullopt},
        {"stats not an object", R"({"stats":[1,2]})", std::nullopt},
        {"array", R"([{"stats":{}}])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto s = StatsService::parseStats(c.body);
        // Has to stop the test on a mismatch, because *c.stats below is valid only when both sides
        // hold a value.
        ASSERT_EQ(s.has_value(), c.stats.has_value()) << c.name;
        if (s) {
            EXPECT_EQ((std::array<qint64, 4>{s->totalWords, s->averageWPM, s->streak, s->transcriptionCount}), *c.stats)
                << c.name;
        }
    }
}

TEST(StatsService, HistoryIsUsableOnlyWhenEveryElementIsAnObject)
{
    struct Case {
        const char *body;
        int count; // -1: unusable
    };
    // One number or null among the objects rejects the whole list instead of being skipped, while
    // an empty object counts as an entry: the second body gives 2.
    const Case cases[] = {
        {R"({"history":[]})", 0},
        {R"({"history":[{"mode":"email"},{}],"extra":1})", 2},
        {R"({"history":[{"mode":"email"},3]})", -1},
        {R"({"history":[null]})", -1},
        {R"({"history":{}})", -1},
        {R"({"items":[]})", -1},
        {R"([])", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        const auto items = StatsService::parseHistory(c.body);
        // Maps an unusable body to -1, which keeps it apart from a usable empty list with its
        // count of 0.
        EXPECT_EQ(items ? int(items->size()) : -1, c.count) << c.body;
    }
}

TEST(StatsService, StatisticsRequestCompletesOnceOnTheMainQueue)
{
    FakeBackend backend;
    StdoutCapture out;
    backend.statsReply(FakeReply::json(
        {{"stats", QJsonObject{{"totalWords", 1200}, {"averageWPM", 42}, {"streak", 3}, {"transcriptionCount", 57}}}},
        500));
    // The id holds a slash and a space on purpose: unescaped, the slash would split it into two
    // path segments.
    const StatsCall call = fetchStats(QStringLiteral("dev/ice 1"));
    const QString log = out.text();
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(call.onMain);
    EXPECT_EQ(call.stats.totalWords, 1200); // a 500 with a usable body is used
    EXPECT_EQ(call.stats.transcriptionCount, 57);
    // (A delayed refresh of an earlier test may reach this peer too: look at this request.)
    ASSERT_GE(backend.statsRequests().size(), 1);
    // One path segment, percent-encoded on the wire (the peer records the decoded path).
    EXPECT_EQ(backend.statsRequests().last().path, QStringLiteral("/user-stats/dev/ice 1"));
    EXPECT_TRUE(log.contains("📊 Fetching stats from: " + backend.peer().baseUrl().toString() + "/user-stats/dev%2Fice%201"))
        << log.toStdString();
    // Nobody is signed in here, so the request goes out without a token.
    EXPECT_TRUE(backend.statsRequests().last().header("Authorization").isEmpty());
    EXPECT_TRUE(log.contains("📊 Stats response status: 500")) << log.toStdString();
    EXPECT_TRUE(log.contains("✅ Stats loaded: 1200 words, 42 WPM, 3 day streak")) << log.toStdString();
    // The body holds the user's figures: only its size is printed.
    EXPECT_FALSE(log.contains("totalWords")) << log.toStdString();

    struct Failure {
        const char *name;
        FakeReply reply;
        const char *line;
    };
    const Failure failures[] = {
        {"no stats", FakeReply::json({{"other", 1}}), "❌ Failed to parse stats JSON"},
        {"empty body", FakeReply::text("", 200), "❌ No data received"},
    };
    // The request above brought 1200 words, so a total of 0 in these cases also shows that an
    // earlier result is not handed out again.
    for (const Failure &f : failures) {
        // A new capture for each case, so that a line printed by the case before cannot satisfy
        // the check.
        StdoutCapture fout;
        backend.statsReply(f.reply);
        const StatsCall c = fetchStats();
        const QString flog = fout.text();
        EXPECT_EQ(c.calls, 1) << f.name;
        EXPECT_EQ(c.stats.totalWords, 0) << f.name;
        EXPECT_TRUE(flog.contains(QString::fromUtf8(f.line))) << f.name;
    }
}

TEST(StatsService, RequestsCarryTheSignedInAccountsToken)
{
    FakeBackend backend;
    User u;
    u.localId = "acct";
    u.idToken = "tok-9";
    FirebaseAuthService::shared().setCurrentUser(u);
    fetchStats();
    fetchHistory(50);
    // Signs out before the assertions: a failed ASSERT returns at once and would leave the account
    // signed in for the tests that follow.
    FirebaseAuthService::shared().signOut();
    ASSERT_EQ(backend.statsRequests().size(), 1);
    ASSERT_EQ(backend.historyRequests().size(), 1);
    EXPECT_EQ(backend.statsRequests().first().header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(backend.historyRequests().first().header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(backend.historyRequests().first().query.queryItemValue("limit"), "50");
}

// The steps build on one cache file: 80 entries are stored, survive three unusable replies, give
// way to an empty list, and are finally replaced by 3 written by hand.
TEST(StatsService, HistoryFallsBackOnTheCacheAndOnlyAUsableReplyReplacesIt)
{
    FreshCacheFolder cache;
    FakeBackend backend;

    // A usable reply to a limit-100 request is cached whole.
    backend.historyReply(FakeReply::text(historyBody(items(80)), 200, "application/json"));
    HistoryCall first = fetchHistory(100);
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.onMain);
    EXPECT_EQ(first.items.size(), 80);
    // read does not wait for pending writes, so the file has to be complete by the time
    // fetchHistory returns.
    EXPECT_EQ(FreshCacheFolder::read(), historyBody(items(80)));

    struct Case {
        const char *name;
        FakeReply reply;
        const char *line;
    };
    // The second case has status 200 and still falls back on the cache: the body decides, not the
    // status.
    const Case cases[] = {
        {"status without body", FakeReply::text("", 503), "❌ No history data received"},
        {"a number among objects",
         FakeReply::text(R"({"history":[{"mode":"a"},7]})", 200, "application/json"), "❌ Failed to parse history JSON"},
        {"not JSON", FakeReply::text("<html>", 502, "text/html"), "❌ Failed to parse history JSON"},
    };
    for (const Case &c : cases) {
        StdoutCapture out;
        backend.historyReply(c.reply);
        // A limit-50 request gets the whole cached list, not cut to 50.
        const HistoryCall call = fetchHistory(50);
        const QString log = out.text();
        EXPECT_EQ(call.calls, 1) << c.name;
        EXPECT_EQ(call.items.size(), 80) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << c.name << log.toStdString();
        EXPECT_TRUE(log.contains("🗂️ Using cached history (80 items)")) << c.name;
        EXPECT_EQ(FreshCacheFolder::read(), historyBody(items(80))) << c.name;
    }

    // An empty usable reply replaces the cache; a later failure then gives an empty list.
    backend.historyItems(QJsonArray{});
    EXPECT_EQ(fetchHistory(50).items.size(), 0);
    EXPECT_EQ(FreshCacheFolder::read(), historyBody(QJsonArray{}));
    backend.historyReply(FakeReply::text("", 500));
    // Zero, not 80: an empty list in the cache is a valid state and does not bring back the older
    // entries.
    EXPECT_EQ(fetchHistory(50).items.size(), 0);

    // A refused connection reads the cache too.
    FreshCacheFolder::write(historyBody(items(3)));
    // Comes last because the peer is not started again in this test.
    backend.peer().stop();
    StdoutCapture out;
    const HistoryCall refused = fetchHistory(50);
    const QString log = out.text();
    EXPECT_EQ(refused.calls, 1);
    // The 3 entries were put in the file without the service's knowledge, so the fallback has to
    // read the disk and not a list it remembers.
    EXPECT_EQ(refused.items.size(), 3);
    EXPECT_TRUE(log.contains("❌ History fetch error: "));
}

TEST(StatsService, NoNetworkAndNoCacheGiveZerosAndAnEmptyList)
{
    // Empties the folder first, otherwise a list cached by an earlier test could be returned.
    FreshCacheFolder cache;
    FakeBackend backend;
    backend.peer().stop();
    const StatsCall stats = fetchStats();
    const HistoryCall history = fetchHistory(50);
    EXPECT_EQ(stats.calls, 1);
    EXPECT_TRUE(stats.onMain);
    EXPECT_EQ(stats.stats.streak, 0);
    EXPECT_EQ(history.calls, 1);
    EXPECT_TRUE(history.onMain);
    EXPECT_TRUE(history.items.isEmpty());
}

TEST(StatsService, AnAddressThatIsNoURLCompletesAtOnce)
{
    const QByteArray previous = qgetenv("QUOVELL_BACKEND_URL");
    qputenv("QUOVELL_BACKEND_URL", "not a url");
    StdoutCapture out;
    int statsCalls = 0;
    int historyCalls = 0;
    // No event loop runs between these calls and the checks, so both completions have to run
    // before the calls return. That is also why plain locals captured by reference are enough
    // here.
    StatsService::shared().fetchStats("d", [&](const UserStats &) { ++statsCalls; });
    StatsService::shared().fetchHistory("d", 50, [&](const QList<QJsonObject> &) { ++historyCalls; });
    const QString log = out.text();
    EXPECT_EQ(statsCalls, 1);
    EXPECT_EQ(historyCalls, 1);
    EXPECT_TRUE(log.contains("❌ Invalid stats URL"));
    EXPECT_TRUE(log.contains("❌ Invalid history URL"));
    // qgetenv gives an empty array for an unset variable, so an empty previous value is put back
    // as unset.
    if (previous.isEmpty())
        qunsetenv("QUOVELL_BACKEND_URL");
    else
        qputenv("QUOVELL_BACKEND_URL", previous);
}
