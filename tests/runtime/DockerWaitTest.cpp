// The one wait for Docker of the setup window and the loading screen, in virtual time: a look every
// 2 s for 2 minutes, then every 10 s for as long as it takes, until a look finds Docker.
#include "runtime/DockerWait.h"

#include "support/DockerWaitSteps.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QList>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// A look that answers at once or, asynchronously, when the test lets it; it records when it ran.
struct Looks {
    FakeScheduler &clock;
    double startedAt = 0;
    double answersAt = 1e9;
    bool answerLater = false;
    QList<double> at{};
    QList<std::function<void(bool)>> pending{};

    DockerWait::Look look()
    {
        return [this](std::function<void(bool)> done) {
            const double now = clock.uptime() - startedAt;
            at << now;
            if (answerLater)
                pending << std::move(done);
            else
                done(now >= answersAt);
        };
    }
};
} // namespace

TEST(DockerWait, LooksEveryTwoSecondsForTwoMinutesThenEveryTenUntilDockerAnswers)
{
    struct Case {
        const char *name;
        DockerWait::First first;
        double answersAt;
        double foundAt;
    };
    const Case cases[] = {
        {"there at once", DockerWait::First::now, 0, 0},
        {"there at the first look", DockerWait::First::later, 0, 2},
        {"within the first minutes", DockerWait::First::later, 7, 8},
        {"at the last quick look", DockerWait::First::now, 120, 120},
        {"just after the quick looks", DockerWait::First::later, 121, 132},
        {"at 150 s", DockerWait::First::later, 150, 152},
        {"at 170 s", DockerWait::First::now, 170, 172},
        {"after an hour", DockerWait::First::later, 3600, 3602},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler clock;
        Looks looks{clock, clock.uptime(), c.answersAt};
        int found = 0, slowed = 0;
        DockerWait wait;
        wait.start({looks.look(), [&] { ++found; }, [&] { ++slowed; }}, c.first);
        for (int step = 0; step < 4000 && !found; ++step)
            clock.advance(1.0);
        ASSERT_EQ(found, 1);
        EXPECT_FALSE(wait.isWaiting());
        ASSERT_FALSE(looks.at.isEmpty());
        EXPECT_DOUBLE_EQ(looks.at.last(), c.foundAt);
        // 2 s apart up to 2 minutes, then one 10 s after the 2 minutes ended, then 10 s apart.
        double expected = c.first == DockerWait::First::now ? 0 : 2;
        for (const double t : std::as_const(looks.at)) {
            EXPECT_DOUBLE_EQ(t, expected);
            expected = t < DockerWait::firstMinutes ? t + 2 : (t == DockerWait::firstMinutes ? t + 12 : t + 10);
        }
        EXPECT_EQ(slowed, c.foundAt > DockerWait::firstMinutes ? 1 : 0) << "told once, past the first minutes";
        // Nothing more once found.
        const int made = int(looks.at.size());
        clock.advance(60);
        EXPECT_EQ(looks.at.size(), made);
    }
}

TEST(DockerWait, ALookThatTakesItsTimeDoesNotStretchTheTwoMinutes)
{
    FakeScheduler clock;
    Looks looks{clock, clock.uptime()};
    looks.answerLater = true;
    bool slowed = false;
    DockerWait wait;
    wait.start({looks.look(), [] {}, [&] { slowed = true; }}, DockerWait::First::now);
    // Every look takes 8 s to answer: the next comes 2 s after the answer.
    while (!slowed) {
        ASSERT_EQ(looks.pending.size(), 1);
        clock.advance(8);
        looks.pending.takeFirst()(false);
        clock.advance(2);
        ASSERT_LT(clock.uptime() - looks.startedAt, 200);
    }
    EXPECT_EQ(looks.at.size(), 13) << "0, 10, … 120 s";
    EXPECT_TRUE(wait.isSlowed());
    EXPECT_DOUBLE_EQ(clock.nextDue(), DockerWait::slowLookInterval);
}

TEST(DockerWait, ANewStartStopOrTheEndOfTheWaitEndsWhatWasUnderWay)
{
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<DockerWait> &, Looks &newer)> end;
        int newerLooks; // by the newer wait, after 10 s
    };
    const Case cases[] = {
        {"started again", [](auto &wait, Looks &newer) { wait->start({newer.look(), [] {}}); }, 5},
        {"stopped", [](auto &wait, Looks &) { wait->stop(); }, 0},
        {"gone", [](auto &wait, Looks &) { wait.reset(); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler clock;
        Looks older{clock, clock.uptime()};
        Looks newer{clock, clock.uptime()};
        older.answerLater = true;
        int found = 0;
        auto wait = std::make_unique<DockerWait>();
        wait->start({older.look(), [&] { ++found; }}, DockerWait::First::now);
        ASSERT_EQ(older.pending.size(), 1);
        c.end(wait, newer);
        // The older look answers late, found: nothing comes of it.
        older.pending.takeFirst()(true);
        clock.advance(10);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(older.at.size(), 1);
        EXPECT_EQ(newer.at.size(), c.newerLooks);
        EXPECT_EQ(clock.pendingTimers(), wait && wait->isWaiting() ? 1 : 0);
    }
}

// The walk the setup window's and the loading screen's tests take their waits through passes a wait
// that keeps its word and fails one that looks at the wrong times or misses Docker's answer.
TEST(DockerWait, TheWalkOfTheDesktopTestsTellsAWaitThatKeepsItsWordFromOneThatDoesNot)
{
    for (const double answersAt : {150.0, 170.0}) {
        FakeScheduler clock;
        bool there = false, found = false;
        DockerWait wait;
        wait.start({[&](std::function<void(bool)> done) { done(there); }, [&] { found = true; }});
        EXPECT_TRUE(stepDockerWait(clock, answersAt, [&] { there = true; }, [&] { return found; }, [] { return QString(); }));
    }
    struct Fault {
        const char *name;
        // Starts the faulty wait, on `wait` or a timer of its own; found and there are the walk's.
        std::function<Timer(DockerWait &wait, bool &there, bool &found)> start;
    };
    const Fault faults[] = {
        {"looks every 2 s for ever",
            [](DockerWait &, bool &there, bool &found) {
                return Scheduler::shared().every(DockerWait::lookInterval, [&] { found = found || there; });
            }},
        {"no longer asks past the first minutes",
            [](DockerWait &wait, bool &there, bool &found) {
                const double startedAt = Scheduler::shared().uptime();
                wait.start({[&there, startedAt](std::function<void(bool)> done) {
                                done(there && Scheduler::shared().uptime() - startedAt <= DockerWait::firstMinutes);
                            },
                    [&] { found = true; }});
                return Timer();
            }},
    };
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        FakeScheduler clock;
        bool there = false, found = false;
        DockerWait wait;
        const Timer timer = fault.start(wait, there, found);
        testing::TestPartResultArray failures;
        bool passed = true;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            passed = stepDockerWait(clock, 150, [&] { there = true; }, [&] { return found; }, [] { return QString(); });
        }
        if (timer)
            timer->invalidate();
        EXPECT_FALSE(passed);
        EXPECT_EQ(failures.size(), 1);
    }
}
