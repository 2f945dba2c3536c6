/*
 * Checks the list of past dictations: adding local ones, reading the backend's items, and merging
 * both without duplicates. Local entries take their time from the fake clock, so tests move the
 * clock to place an entry. A merge, called directly or by a fetch, takes effect on the main queue,
 * which has to be drained before the entries are read. Two entries count as the same when they
 * fall in the same minute and their results agree after normalising. The list stays newest first
 * and holds at most fifty.
 */
#include "notes/DictationHistory.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "NotesTestUtil.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Builds an entry as the backend would supply it, with a time of its own and no need for the
// clock.
HistoryEntry entry(const char *iso, const QString &output, const QString &input = QStringLiteral("in"))
{
    HistoryEntry e;
    e.timestamp = at(iso);
    e.mode = "plain";
    e.input = input;
    e.output = output;
    return e;
}

// Adds entries as local dictations at given times.
void addAt(DictationHistory &history, FakeScheduler &clock, const QList<std::pair<QDateTime, QString>> &entries)
{
    for (const auto &[when, output] : entries) {
        // addHistoryEntry() takes no time, so the clock is moved to the wanted moment first: from
        // 4 March 00:00:00 to 5 March 10:15:20 is 123320 s. Entries have to be given oldest first,
        // or the difference turns negative.
        clock.advance(double(clock.now().msecsTo(when)) / 1000.0);
        history.addHistoryEntry("plain", "said", output, "TextEdit");
    }
}

QStringList outputs(const DictationHistory &history)
{
    QStringList out;
    for (const HistoryEntry &e : history.entries())
        out << e.output;
    return out;
}

} // namespace

TEST(DictationHistory, NewestFirstAndAtMostFifty)
{
    FakeScheduler clock;
    DictationHistory history;
    QSignalSpy changes(&history, &DictationHistory::changed);
    // Inputs run from 0 to 51. Two more than the limit push out 0 and 1, which leaves 51 at the
    // front and 2 at the end. Advancing a second after each one keeps the timestamps apart.
    for (int i = 0; i < 52; ++i) {
        history.addHistoryEntry("dictation", QString::number(i), "out", "TextEdit");
        clock.advance(1);
    }
    ASSERT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.entries().first().input, "51");
    EXPECT_EQ(history.entries().last().input, "2");
    EXPECT_GT(history.entries().first().timestamp, history.entries().last().timestamp);
    EXPECT_NE(history.entries()[0].id, history.entries()[1].id);
    // One signal for each addition, including the two that also dropped an old entry.
    EXPECT_EQ(changes.size(), 52);
}

TEST(DictationHistory, StatisticsAreRefreshedOneAndAHalfSecondsAfterADictation)
{
    FakeScheduler clock;
    auto history = std::make_unique<DictationHistory>();
    QSignalSpy due(history.get(), &DictationHistory::statisticsRefreshDue);
    history->addHistoryEntry("email", "said", "done", "Mail");
    clock.advance(1.4);
    EXPECT_EQ(due.size(), 0);
    // 1.4 s and 0.1 s make up the full delay, so the signal must come at 1.5 s and no sooner.
    clock.advance(0.1);
    EXPECT_EQ(due.size(), 1);
    // A history gone before the delay passes drops the refresh.
    history->addHistoryEntry("email", "said", "done", "Mail");
    // Destroyed with the second refresh still pending. Two more seconds go past its due time, and
    // nothing may reach for the object that is gone.
    history.reset();
    clock.advance(2);
}

TEST(DictationHistory, NormalisingStripsEachMarkerOnceInOrder)
{
    // The thumb and its skin tone are two code points and four UTF-16 units, yet one character to
    // a reader. With 79 letters that makes 80, so the cut falls right after the emoji; counting
    // QChars would split it.
    const QString eighty = QString(79, 'a') + "👍🏽";
    struct Case {
        QString text;
        QString normalised;
    };
    // A marker goes only from the front of the text, together with a single blank, and is tried
    // once. That is why a second speaker stays, a second blank stays, and a marker inside the text
    // is left alone.
    const Case cases[] = {
        {"🔊 Hello", "hello"},
        {"✅ 📝 Done", "done"},          // check mark then memo: both go
        {"📝 ✅ Done", "✅ done"},       // memo then check mark: only the memo goes
        {"❌ Failed: X", "failed: x"},
        {"🔊  Two blanks", " two blanks"},
        {"🔊 🔊 twice", "🔊 twice"},
        {"x 🔊 inside", "x 🔊 inside"},
        {eighty + "tail", eighty.toLower()}, // 80 characters, the emoji counting as one
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DictationHistory::normalizeForDedup(c.text), c.normalised) << c.text.toStdString();
}

TEST(DictationHistory, BackendItemsConvertWithDefaults)
{
    // Stands in for the time of any item whose own timestamp cannot be used.
    const QDateTime now = at("2025-03-05T12:00:00Z");
    struct Case {
        const char *name;
        QJsonObject item;
        QDateTime timestamp;
        QString mode, input, output, app;
    };
    // A timestamp must be text with a T and a zone; the fraction is optional. An offset is taken
    // into account, so 11:15:20+01:00 equals 10:15:20Z. Fields that are missing or not text are
    // not converted: the mode becomes "plain" and the others become empty.
    const Case cases[] = {
        {"full", {{"timestamp", "2025-03-05T10:15:20.123Z"}, {"mode", "email"}, {"transcript", "t"},
                  {"processedText", "p"}, {"appName", "Mail"}},
         at("2025-03-05T10:15:20.123Z"), "email", "t", "p", "Mail"},
        {"no fraction", {{"timestamp", "2025-03-05T10:15:20Z"}}, at("2025-03-05T10:15:20Z"), "plain", "", "", ""},
        {"offset", {{"timestamp", "2025-03-05T11:15:20+01:00"}}, at("2025-03-05T10:15:20Z"), "plain", "", "", ""},
        {"blank for T", {{"timestamp", "2025-03-05 10:15:20Z"}}, now, "plain", "", "", ""},
        {"no zone", {{"timestamp", "2025-03-05T10:15:20"}}, now, "plain", "", "", ""},
        {"number", {{"timestamp", 1741169720}}, now, "plain", "", "", ""},
        {"non-text values", {{"mode", 5}, {"transcript", QJsonArray{}}, {"processedText", true}, {"appName", QJsonValue()}},
         now, "plain", "", "", ""},
    };
    for (const Case &c : cases) {
        const HistoryEntry e = DictationHistory::entryFromItem(c.item, now);
        EXPECT_EQ(e.timestamp, c.timestamp) << c.name;
        EXPECT_EQ(e.mode, c.mode) << c.name;
        EXPECT_EQ(e.input, c.input) << c.name;
        EXPECT_EQ(e.output, c.output) << c.name;
        EXPECT_EQ(e.appContext, c.app) << c.name;
        EXPECT_FALSE(e.id.isNull()) << c.name;
    }
}

TEST(DictationHistory, MergeKeepsTheBackendsCopyOfADictationInTheSameMinute)
{
    struct Case {
        const char *name;
        QList<HistoryEntry> server;
        QList<std::pair<QDateTime, QString>> local;
        QStringList outputs;
    };
    // The minute on the clock counts, not the distance in time: 10:15:20 and 10:15:59 are 39 s
    // apart and merge, while 10:15:20 and 10:16:01 are 41 s apart and both stay. In the speaker
    // case one blank survives normalising, so " answer" and "answer" differ and the local entry is
    // kept. Local entries are also compared with each other, which reduces two empty results in
    // one minute to one.
    const Case cases[] = {
        {"same minute, marker and capitals", {entry("2025-03-05T10:15:59Z", "Sent THE mail")},
         {{at("2025-03-05T10:15:20Z"), "✅ Sent the mail"}}, {"Sent THE mail"}},
        {"next minute", {entry("2025-03-05T10:16:01Z", "Sent the mail")},
         {{at("2025-03-05T10:15:20Z"), "✅ Sent the mail"}}, {"Sent the mail", "✅ Sent the mail"}},
        {"two local results alike in one minute", {},
         {{at("2025-03-05T10:15:01Z"), ""}, {at("2025-03-05T10:15:30Z"), ""}}, {""}},
        {"80-character prefixes agree", {entry("2025-03-05T10:15:10Z", QString(80, 'x') + "one")},
         {{at("2025-03-05T10:15:20Z"), QString(80, 'x') + "two"}}, {QString(80, 'x') + "one"}},
        {"two blanks after the speaker", {entry("2025-03-05T10:15:10Z", "Answer")},
         {{at("2025-03-05T10:15:20Z"), "🔊  Answer"}}, {"🔊  Answer", "Answer"}},
        {"empty backend reply", {},
         {{at("2025-03-05T09:00:00Z"), "a"}, {at("2025-03-05T10:00:00Z"), "b"}}, {"b", "a"}},
    };
    for (const Case &c : cases) {
        // Starts before every local time in the table, since addAt() can only move forward.
        FakeScheduler clock(at("2025-03-04T00:00:00Z"));
        DictationHistory history;
        addAt(history, clock, c.local);
        history.mergeHistory(c.server);
        EXPECT_EQ(history.entries().size(), c.local.size()) << c.name << ": the merge waits for the main queue";
        drainMainQueue();
        EXPECT_EQ(outputs(history), c.outputs) << c.name;
    }
}

TEST(DictationHistory, MergeKeepsTheNewestFiftyInAStableOrder)
{
    FakeScheduler clock(at("2025-03-04T00:00:00Z"));
    DictationHistory history;
    const QDateTime base = at("2025-03-05T00:00:00Z");
    QList<std::pair<QDateTime, QString>> local;
    QList<HistoryEntry> server;
    // Local entries fall on the even minutes and server entries on the odd ones, so none of the
    // hundred are duplicates. The newest fifty are minutes 50 to 99, from "local 25" at 120 × 25 s
    // = minute 50 up to "server 49" at minute 99.
    for (int i = 0; i < 50; ++i) {
        local.append({base.addSecs(120 * i), "local " + QString::number(i)});
        HistoryEntry e = entry("2025-03-05T00:00:00Z", "server " + QString::number(i));
        // Replaces the fixed time given above, which only served to build the entry.
        e.timestamp = base.addSecs(120 * i + 60);
        server.append(e);
    }
    addAt(history, clock, local);
    history.mergeHistory(server);
    drainMainQueue();
    ASSERT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.entries().first().output, "server 49");
    EXPECT_EQ(history.entries().last().output, "local 25");
    for (int i = 1; i < history.entries().size(); ++i)
        EXPECT_GE(history.entries()[i - 1].timestamp, history.entries()[i].timestamp);

    // Equal timestamps with different results: the backend's entry stays ahead.
    DictationHistory tie;
    // This history shares the clock that the first one moved on, so its time has to be later than
    // all of those.
    addAt(tie, clock, {{at("2025-03-06T10:00:00Z"), "local"}});
    tie.mergeHistory({entry("2025-03-06T10:00:00Z", "server")});
    drainMainQueue();
    EXPECT_EQ(outputs(tie), (QStringList{"server", "local"}));
}

TEST(DictationHistory, FetchMergesTheBackendsItemsAndDropsLateReplies)
{
    FreshCacheFolder cache;
    FakeBackend backend;
    FakeScheduler clock(at("2025-03-05T10:15:20Z"));
    backend.historyItems(QJsonArray{
        QJsonObject{{"timestamp", "2025-03-05T10:15:59.500Z"}, {"mode", "email"}, {"transcript", "mail bob"},
                    {"processedText", "Sent the mail"}, {"appName", "Mail"}},
        QJsonObject{{"timestamp", "2025-03-04T08:00:00Z"}, {"processedText", "older"}}});
    DictationHistory history;
    history.userId = [] { return QStringLiteral("device_0123456789abcdef"); };
    // Made at 10:15:20, in the same minute as the first backend item, and with the same result
    // once the check mark is stripped. The merge should therefore drop this copy.
    history.addHistoryEntry("plain", "mail bob", "✅ Sent the mail", "System");
    history.fetchHistoryFromServer();
    // One local entry and two backend items make two, not three, because one pair is the same
    // dictation. Before the merge there is only one entry, so the size also tells when the reply
    // has been handled.
    ASSERT_TRUE(waitUntil([&] { return history.entries().size() == 2; }, 20000));
    EXPECT_EQ(history.entries().first().output, "Sent the mail");
    // The local entry was "plain", so this mode shows that the backend's copy was the one kept.
    EXPECT_EQ(history.entries().first().mode, "email");
    EXPECT_EQ(history.entries().last().output, "older");
    ASSERT_EQ(backend.historyRequests().size(), 1);
    EXPECT_EQ(backend.historyRequests().first().path, "/history/device_0123456789abcdef");
    EXPECT_EQ(backend.historyRequests().first().query.queryItemValue("limit"), "50");

    // A history destroyed while its fetch is under way ignores the reply.
    backend.historyReply(FakeReply::json({{"history", QJsonArray{QJsonObject{{"processedText", "late"}}}}}).withDelay(0.2));
    {
        auto doomed = std::make_unique<DictationHistory>();
        // The block ends right after this call, while the reply is still held back for 0.2 s.
        doomed->fetchHistoryFromServer();
    }
    // The delayed reply has arrived for nobody.
    ASSERT_TRUE(backend.peer().waitForExchangesUnder(2, "/history/"));
    EXPECT_EQ(backend.historyRequests().size(), 2);
    EXPECT_EQ(history.entries().size(), 2);
}
