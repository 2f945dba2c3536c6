/*
 * Drives the wait for Docker on a fake clock: it lets the current look finish, checks that the
 * next one is due after the right interval, then advances the clock by exactly that.
 */
#include "support/DockerWaitSteps.h"

#include "runtime/DockerWait.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

bool stepDockerWait(FakeScheduler &clock, double answersAt, const std::function<void()> &answer,
    const std::function<bool()> &found, const std::function<QString()> &describe)
{
    // The waited time is a sum of doubles, so comparisons allow for rounding.
    constexpr double slack = 1e-9;
    double waited = 0;
    bool answered = false;
    while (!found()) {
        // One slow interval of grace after the answer: with answersAt 5 and 10 s, the walk gives
        // up once more than 15 s have passed.
        if (answered && waited > answersAt + DockerWait::slowLookInterval + slack) {
            ADD_FAILURE() << "Docker answered at " << answersAt << " s and is not found at " << waited << " s: "
                          << describe().toStdString();
            return false;
        }
        // The look under way may run a process; the next one is armed once it has answered. The
        // deadlines of HTTP exchanges still under way (a download before the wait) are not looks.
        const bool armed = waitUntil([&] {
            drainMainQueue();
            const double due = clock.nextDue();
            return found() || (clock.pendingExchanges() == 0 && due > 0 && due <= DockerWait::slowLookInterval + slack);
        });
        if (!armed) {
            ADD_FAILURE() << "nothing looks for Docker at " << waited << " s: " << describe().toStdString();
            return false;
        }
        if (found())
            break;
        // The look at the very end of the first minutes is still followed by a short interval:
        // 118, 120, 122, then 132.
        const double interval = waited <= DockerWait::firstMinutes ? DockerWait::lookInterval : DockerWait::slowLookInterval;
        if (std::abs(clock.nextDue() - interval) > slack) {
            ADD_FAILURE() << "the look after " << waited << " s is due in " << clock.nextDue() << " s, not " << interval
                          << " s: " << describe().toStdString();
            return false;
        }
        // Answers before the clock moves, so the coming look already meets Docker: for answersAt 5
        // this happens at 4, and the look at 6 can find it.
        if (!answered && waited + interval >= answersAt) {
            answer();
            answered = true;
        }
        clock.advance(interval);
        waited += interval;
    }
    // Finding Docker before it answered is a failure too.
    if (!answered || waited < answersAt) {
        ADD_FAILURE() << "found at " << waited << " s, before Docker answered at " << answersAt << " s: "
                      << describe().toStdString();
        return false;
    }
    return true;
}
