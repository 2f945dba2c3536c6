#include "support/TestUtil.h"

#include "core/NetworkSession.h"
#include "core/NetworkThread.h"
#include "design/ClockAnimation.h"

#include <QAbstractAnimation>

#include <atomic>
#include <memory>

namespace {
// Waits until a mark posted now has run there: what was posted before it has run too.
bool passed(const std::function<void(std::function<void()>)> &post, int timeoutMs)
{
    auto reached = std::make_shared<std::atomic<bool>>(false);
    post([reached] { *reached = true; });
    return waitUntil([&] { return reached->load(); }, timeoutMs);
}
} // namespace

bool runCompletions(int timeoutMs)
{
    // The network thread's work under way ends first: an exchange's end hands its result on there.
    bool done = passed([](std::function<void()> fn) { NetworkThread::shared().post(std::move(fn)); }, timeoutMs);
    done = passed([](std::function<void()> fn) { NetworkSession::shared().afterCompletions(std::move(fn)); },
               timeoutMs)
        && done;
    drainMainQueue();
    return done;
}

bool wallClockAnimationRuns(const QObject *root)
{
    for (const auto *a : root->findChildren<QAbstractAnimation *>())
        if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1)
            return true;
    return false;
}

bool waitForAnimations(const QObject *root, int timeoutMs)
{
    return waitUntil(
        [root] {
            // Tweens on the program's clock: under a fake clock they end only when it is moved on.
            return !wallClockAnimationRuns(root) && ClockAnimation::runningUnder(root).isEmpty();
        },
        timeoutMs);
}
