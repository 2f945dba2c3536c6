/*
 * Exercises the shared Logger: the entries it stores, trims and filters, and the debounced
 * notification that reports how many were added. An entry is readable through getEntries() at
 * once, while its notification goes through the main queue, which arms a timer on the fake clock.
 * The tests therefore drain the main queue before they advance the clock; the other way round, the
 * time would pass with no timer running. Because the logger is shared by the whole process, the
 * fixture clears it before and after a test.
 */
#include "CoreTestPrinters.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// Records the logger's notifications; starts from an empty log.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared and drained before the observers exist, so neither this clear nor work left
        // queued by an earlier test shows up in the counts.
        Logger::shared().clear();
        drainMainQueue();
        m_batch = NotificationCenter::defaultCenter().addObserver(Logger::logEntriesBatchAdded,
            [this](const Notification &n) { batches.push_back(n.userInfo.value("count").toInt()); });
        m_cleared = NotificationCenter::defaultCenter().addObserver(Logger::logsCleared, [this](const Notification &) {
            ++cleared;
        });
    }
    void TearDown() override
    {
        // The observers capture `this`, so they have to go before the fixture does.
        NotificationCenter::defaultCenter().removeObserver(m_batch);
        NotificationCenter::defaultCenter().removeObserver(m_cleared);
        Logger::shared().clear();
        drainMainQueue();
    }
    // Logs on this thread and lets the main queue arm the debounce timer.
    void log(const QString &message, LogLevel level = LogLevel::info, const QString &source = "Test")
    {
        Logger::shared().log(source, level, message);
        drainMainQueue();
    }

    // Virtual time for the debounce timer; it moves when a test calls advance().
    FakeScheduler clock;
    // The "count" of the batch notifications, in order of arrival.
    std::vector<int> batches;
    int cleared = 0;

private:
    NotificationCenter::Token m_batch = 0;
    NotificationCenter::Token m_cleared = 0;
};
} // namespace

using LoggerTest = LoggerFixture;

TEST_F(LoggerTest, KeepsAtMost5000AndDropsTheOldest1000AtOnce)
{
    // Logged without the helper, so the main queue is not drained between entries and they end up
    // in one batch.
    for (int i = 0; i < 5000; ++i)
        Logger::shared().log("Test", LogLevel::info, QString::number(i));
    auto entries = Logger::shared().getEntries();
    ASSERT_EQ(entries.size(), 5000);
    EXPECT_EQ(entries.first().message, "0");

    // One entry over the limit: 5001 - 1000 leaves 4001, from "1000" to "5000".
    Logger::shared().log("Test", LogLevel::info, "5000");
    entries = Logger::shared().getEntries();
    ASSERT_EQ(entries.size(), 4001);
    EXPECT_EQ(entries.first().message, "1000");
    EXPECT_EQ(entries.last().message, "5000");

    drainMainQueue();
    clock.advance(Logger::batchInterval);
    EXPECT_EQ(batches, std::vector<int>{5001}); // trimmed entries still counted
}

TEST_F(LoggerTest, BurstGivesOneNotificationAfterTheLastEntry)
{
    for (int i = 0; i < 10; ++i) {
        log(QString::number(i));
        // No step after the tenth entry, so the waits below are measured from it: silent at 0.149
        // s, notified by 0.151 s.
        if (i < 9)
            clock.advance(0.01);
    }
    clock.advance(0.149);
    EXPECT_TRUE(batches.empty());
    clock.advance(0.002);
    EXPECT_EQ(batches, std::vector<int>{10});
    // A long further wait shows that the timer does not repeat.
    clock.advance(5);
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(LoggerTest, SteadyStreamIsSilentUntilItPauses)
{
    // The 0.1 s steps are shorter than the interval, so each entry restarts the wait and four
    // seconds pass in silence. The loop ends 0.1 s after the last entry; 0.06 s more completes the
    // interval.
    for (int i = 0; i < 40; ++i) {
        log("tick");
        clock.advance(0.1);
    }
    EXPECT_TRUE(batches.empty());
    clock.advance(0.06);
    EXPECT_EQ(batches, std::vector<int>{40});
}

TEST_F(LoggerTest, ClearDropsThePendingBatchAndTheNextEntryCountsFromOne)
{
    log("a");
    log("b");
    Logger::shared().clear();
    drainMainQueue();
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(Logger::shared().getEntries().isEmpty());
    // Well past the moment the batch of two would have been reported.
    clock.advance(1);
    EXPECT_TRUE(batches.empty());

    log("c");
    clock.advance(Logger::batchInterval);
    EXPECT_EQ(batches, std::vector<int>{1});
}

TEST_F(LoggerTest, FiltersByTextSourceFormattedTextAndLevel)
{
    log("Device busy", LogLevel::warning, "Audio");
    log("Saved", LogLevel::info, "Notes");
    log("Upload failed", LogLevel::error, "Calls");
    struct Case {
        QString filter;
        std::optional<LogLevel> level;
        QStringList messages;
    };
    // Text is matched without regard to case against message, source and formatted line, and the
    // level narrows the result further: "busy" at error level finds nothing, since that entry is a
    // warning. The clock stands still while the entries are logged, so 09:00:00 matches the three
    // of them.
    const Case cases[] = {
        {"", std::nullopt, {"Device busy", "Saved", "Upload failed"}},
        {"", LogLevel::warning, {"Device busy"}},
        {"audio", std::nullopt, {"Device busy"}},
        {"SAVED", std::nullopt, {"Saved"}},
        {"ERROR", std::nullopt, {"Upload failed"}}, // through the formatted level
        {"09:00:00", std::nullopt, {"Device busy", "Saved", "Upload failed"}},
        {"busy", LogLevel::error, {}},
    };
    for (const Case &c : cases) {
        QStringList got;
        for (const LogEntry &e : Logger::shared().getEntries(c.filter, c.level))
            got.append(e.message);
        EXPECT_EQ(got, c.messages) << c.filter.toStdString();
    }
}

TEST_F(LoggerTest, EntriesFromManyThreadsAllArriveInOneBatch)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                Logger::shared().log(QString("T%1").arg(t), LogLevel::debug, QString::number(i));
        });
    for (auto &t : threads)
        t.join();
    // Drained after the joins, when the 4 x 250 entries are in, so one batch reports 1000.
    drainMainQueue();
    EXPECT_EQ(Logger::shared().getEntries().size(), 1000);
    EXPECT_EQ(Logger::shared().getEntries("T2").size(), 250);
    clock.advance(Logger::batchInterval);
    EXPECT_EQ(batches, std::vector<int>{1000});
}

TEST_F(LoggerTest, SequenceNumbersRiseThroughTrimsClearsAndThreads)
{
    auto sequences = [] {
        std::vector<quint64> s;
        for (const LogEntry &e : Logger::shared().getEntries())
            s.push_back(e.sequence);
        return s;
    };
    auto risesByOne = [](const std::vector<quint64> &s) {
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] != s[i - 1] + 1)
                return false;
        // An empty log counts as a failure, otherwise lost entries would pass as an unbroken
        // sequence.
        return !s.empty();
    };
    log("first");
    const quint64 first = sequences().front();
    EXPECT_GT(first, 0u);
    // With "first" this makes one entry more than the limit and forces a trim; the numbers that
    // remain must still be consecutive.
    for (int i = 0; i < Logger::maxEntries; ++i)
        Logger::shared().log("Test", LogLevel::info, "same");
    std::vector<quint64> s = sequences();
    EXPECT_TRUE(risesByOne(s));
    EXPECT_EQ(s.back(), first + Logger::maxEntries);

    Logger::shared().clear();
    drainMainQueue();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                Logger::shared().log("Thread", LogLevel::debug, "same");
        });
    for (auto &t : threads)
        t.join();
    s = sequences();
    ASSERT_EQ(s.size(), 400u);
    EXPECT_TRUE(risesByOne(s));
    // Clearing does not restart the numbering: the 400 threaded entries carry on right after the
    // last one before the clear.
    EXPECT_EQ(s.front(), first + Logger::maxEntries + 1);
    drainMainQueue();
    clock.advance(Logger::batchInterval);
}

TEST(LogEntry, FormattedTextAndLevelNames)
{
    // The 7 milliseconds must come out padded as 007.
    const LogEntry e{QDateTime(QDate(2026, 1, 5), QTime(9, 5, 3, 7)), LogLevel::warning, "Audio", "Disk full"};
    EXPECT_EQ(e.formatted(), "[09:05:03.007] [WARN] [Audio] Disk full");
    EXPECT_EQ(logLevelFromRawValue("WARN"), LogLevel::warning);
    // The raw name has to match in full; a longer spelling of the level gives no value.
    EXPECT_EQ(logLevelFromRawValue("WARNING"), std::nullopt);
    EXPECT_EQ(logLevelRawValue(LogLevel::debug), "DEBUG");
    EXPECT_EQ(logLevelRawValue(LogLevel::error), "ERROR");
}
