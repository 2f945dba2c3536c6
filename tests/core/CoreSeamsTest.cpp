/*
 * Exercises a hand-driven clock, the real timer service, a serial queue, notification delivery and
 * a typed settings store, each against its own small instance. The fake-clock tests move time with
 * advance or stall and compare what fired, so they never sleep. The tests that use real threads
 * block in waitUntil until a flag or count changes, and only then read what the callbacks left
 * behind. Settings are checked by writing through one object and reading the file through another.
 */
#include "core/Dispatch.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(FakeScheduler, FiresTimersInTimeOrderAndRepeats)
{
    // The four delays are registered out of time order to show that firing follows due time: a at
    // 0.1, r at 0.25, b at 0.3 and r again at 0.5. The last one shows that a timer due exactly at
    // the end of the advance still fires.
    FakeScheduler clock;
    std::vector<QString> fired;
    clock.after(0.3, [&] { fired.push_back("b"); });
    clock.after(0.1, [&] { fired.push_back("a"); });
    auto every = clock.every(0.25, [&] { fired.push_back("r"); });
    auto cancelled = clock.after(0.2, [&] { fired.push_back("x"); });
    // Invalidated before its 0.2 moment is reached, so x must be missing from the list.
    cancelled->invalidate();

    clock.advance(0.5);
    EXPECT_EQ(fired, (std::vector<QString>{"a", "r", "b", "r"}));
    // A clock made without arguments starts at 09:00 on 5 January 2026, and its date moves along
    // with the advanced time.
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 5), QTime(9, 0)).addMSecs(500));
    every->invalidate();
    // One-shots leave the pending count once fired or invalidated; the repeating timer has to be
    // invalidated before the count can reach zero.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeScheduler, TimerScheduledFromATimerFiresInTheSameAdvance)
{
    FakeScheduler clock;
    double firedAt = -1;
    // The inner delay counts from the moment the outer timer fires, so it is due at 1.0 + 2.0 =
    // 3.0. The clock must therefore stop at each due time and look for new timers, rather than
    // jump straight to 5.0.
    clock.after(1.0, [&] { clock.after(2.0, [&] { firedAt = clock.uptime(); }); });
    clock.advance(5.0);
    EXPECT_DOUBLE_EQ(firedAt, 3.0);
}

TEST(FakeScheduler, AStallFiresEachDueTimerOnceAtTheNewTime)
{
    FakeScheduler clock;
    std::vector<std::pair<QString, double>> fired;
    auto every = clock.every(3, [&] { fired.push_back({"r", clock.uptime()}); });
    clock.after(10, [&] { fired.push_back({"a", clock.uptime()}); });
    clock.after(200, [&] { fired.push_back({"later", clock.uptime()}); });
    // Jumps from 0 to 100 in one go. The 3-second timer has missed 33 moments but fires once, and
    // both callbacks see uptime 100 rather than their own due times; the timer set for 200 stays
    // pending.
    clock.stall(100);
    EXPECT_EQ(fired, (std::vector<std::pair<QString, double>>{{"r", 100.0}, {"a", 100.0}}));
    // The repeating timer goes on from the new time.
    clock.advance(2.9);
    // At 102.9 the repeat is still not due, because its next moment is 100 + 3 = 103 and not a
    // multiple of 3 counted from the start.
    EXPECT_EQ(fired.size(), 2u);
    clock.advance(0.1);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_DOUBLE_EQ(fired.back().second, 103.0);
    every->invalidate();
    // What remains is the one-shot due at 200.
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(FakeScheduler, ReplacingASharedSchedulerThatEndsThereLeavesTheNewOneInstalled)
{
    // The shared slot holds the last reference to a fake clock; installing the next one ends it
    // inside the replacement, and its own ending must neither lock up nor undo the replacement.
    Scheduler::setShared(std::make_shared<FakeScheduler>());
    {
        // Constructing a fake clock also installs it as the shared scheduler, which is why the
        // next lines reach it through Scheduler::shared().
        FakeScheduler next(QDateTime(QDate(2030, 2, 3), QTime(4, 5)));
        EXPECT_EQ(Scheduler::shared().now(), QDateTime(QDate(2030, 2, 3), QTime(4, 5)));
        int fired = 0;
        auto timer = Scheduler::shared().after(1, [&] { ++fired; });
        next.advance(1);
        EXPECT_EQ(fired, 1);
    }
    // With the last fake gone, the system clock is back.
    EXPECT_LT(qAbs(Scheduler::shared().now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(SystemScheduler, OneShotFiresOnceOnTheMainThread)
{
    SystemScheduler s;
    std::atomic<int> count{0};
    bool onMain = false;
    auto t = s.after(0.01, [&] {
        ++count;
        onMain = Dispatch::isMainThread();
    });
    ASSERT_TRUE(waitUntil([&] { return count > 0; }));
    // Gives a wrongly repeated firing the chance to run before the count is compared with exactly
    // 1.
    drainMainQueue();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(t->isValid());
}

TEST(SystemScheduler, InvalidatedFromAnotherThreadNeverFires)
{
    SystemScheduler s;
    std::atomic<int> count{0};
    // Both handles are declared outside the block so that they outlive the background work that
    // assigns them.
    Timer t, later;
    std::atomic<bool> scheduled{false};
    std::atomic<bool> laterFired{false};
    Dispatch::global([&] {
        t = s.after(0.05, [&] { ++count; });
        t->invalidate();
        // Set up after it, due after it: once this one fired, the other one's moment has passed.
        later = s.after(0.1, [&] { laterFired = true; });
        scheduled = true;
    });
    // Waits for both flags: laterFired shows that the 0.05 moment has passed, and scheduled shows
    // that the background block has finished with the locals it captured by reference.
    ASSERT_TRUE(waitUntil([&] { return scheduled.load() && laterFired.load(); }));
    EXPECT_EQ(count, 0);
}

TEST(SerialQueue, RunsBlocksInOrderOffTheMainThread)
{
    SerialQueue q("com.quovell.test");
    std::vector<int> order;
    bool anyOnMain = false;
    for (int i = 0; i < 100; ++i)
        q.async([&, i] {
            // The vector needs no lock, because the queue runs one block at a time and the test
            // reads it only after a synchronous call has returned.
            order.push_back(i);
            anyOnMain |= Dispatch::isMainThread();
        });
    // Waits behind the 100 blocks already queued, so the last element is 99 and every earlier
    // write is visible here.
    int last = q.syncValue<int>([&] { return order.back(); });
    EXPECT_EQ(last, 99);
    EXPECT_FALSE(anyOnMain);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
    // sync from inside the queue must not deadlock
    q.sync([&] { q.sync([&] { order.push_back(-1); }); });
    EXPECT_EQ(order.back(), -1);
}

TEST(NotificationCenter, DeliversOnMainThreadAndStopsAfterRemoval)
{
    NotificationCenter nc;
    std::vector<QVariantMap> got;
    bool onMain = true;
    auto token = nc.addObserver("Ping", [&](const Notification &n) {
        got.push_back(n.userInfo);
        // Combined with &= so that a single delivery off the main thread leaves the flag false for
        // good.
        onMain &= Dispatch::isMainThread();
    });
    nc.addObserver("Other", [&](const Notification &) { FAIL() << "wrong name delivered"; });
    nc.post("Ping", {{"n", 1}});
    ASSERT_EQ(got.size(), 1u); // synchronous on the main thread
    std::atomic<bool> posted{false};
    Dispatch::global([&] {
        nc.post("Ping", {{"n", 2}});
        posted = true;
    });
    // A post from another thread is handed over to the main thread, so its arrival has to be
    // waited for, unlike the first one.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(got[1].value("n").toInt(), 2);
    nc.removeObserver(token);
    nc.post("Ping");
    EXPECT_EQ(got.size(), 2u);
}

TEST(UserDefaults, KeepsTypesAcrossReload)
{
    QTemporaryDir dir;
    // The sub folder does not exist yet, so the store has to create it when it saves.
    const QString path = dir.filePath("sub/defaults.json");
    const QDateTime when = QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs);
    {
        // This object is gone before the second one opens the same path, so the values below can
        // only come from the file.
        UserDefaults d(path);
        d.setBool("b", true);
        // Too large for 32 bits, so a narrowing on the way to the file or back would show.
        d.setInteger("i", 1234567890123);
        d.setDouble("d", 0.5);
        // Text that looks like a boolean must come back as a string.
        d.setString("s", "true");
        // The explicit length is needed because the data starts with a NUL, where a plain C string
        // would end.
        d.set("data", QByteArray("\x00\x01\xff", 3));
        d.set("date", when);
        d.set("arr", QVariantList{1, "x", false});
        d.set("dict", QVariantMap{{"k", 2.5}, {"n", QVariantMap{{"z", "y"}}}});
        EXPECT_TRUE(d.lastError().isEmpty());
    }
    UserDefaults d(path);
    using T = UserDefaults::Type;
    const std::vector<std::pair<QString, T>> types = {{"b", T::Bool}, {"i", T::Int}, {"d", T::Double},
        {"s", T::String}, {"data", T::Data}, {"date", T::Date}, {"arr", T::Array}, {"dict", T::Dictionary},
        {"missing", T::None}};
    for (const auto &[key, type] : types)
        EXPECT_EQ(d.typeOf(key), type) << key.toStdString();
    EXPECT_TRUE(d.boolForKey("b"));
    EXPECT_EQ(d.integerForKey("i"), 1234567890123);
    EXPECT_DOUBLE_EQ(d.doubleForKey("d"), 0.5);
    EXPECT_EQ(d.stringForKey("s"), "true");
    EXPECT_EQ(d.dataForKey("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.dateForKey("date"), when);
    EXPECT_EQ(d.arrayForKey("arr").at(2).typeId(), QMetaType::Bool);
    EXPECT_EQ(d.dictionaryForKey("dict").value("n").toMap().value("z").toString(), "y");
    // Reading a boolean as a string gives an empty string, not a converted "true".
    EXPECT_TRUE(d.stringForKey("b").isEmpty());
}

TEST(UserDefaults, RegisteredDefaultsYieldToSetValuesAndRemoval)
{
    UserDefaults d;
    d.registerDefaults({{"x", 3}});
    EXPECT_EQ(d.integerForKey("x"), 3);
    // A registered default answers reads but does not count as a stored value.
    EXPECT_FALSE(d.contains("x"));
    d.setInteger("x", 7);
    EXPECT_EQ(d.integerForKey("x"), 7);
    d.removeObject("x");
    EXPECT_EQ(d.integerForKey("x"), 3);
}
