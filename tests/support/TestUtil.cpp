#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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

bool removeInsideTestHome(const QString &path)
{
    const QFileInfo given(path);
    if (!given.exists() && !given.isSymLink())
        return true; // nothing there to remove
    // Judged by where the path really leads: a link inside the home may point out of it.
    const QString root = QFileInfo(qEnvironmentVariable("QUOVELL_TEST_HOME")).canonicalFilePath();
    const QString parent = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (root.isEmpty() || root == QDir::rootPath() || parent.isEmpty() || !(parent + '/').startsWith(root + '/')) {
        ADD_FAILURE() << "not removed, not inside this test's own home: " << path.toStdString();
        return false;
    }
    const QFileInfo target(parent + '/' + given.fileName());
    if (target.isSymLink() || target.isFile())
        return QFile::remove(target.filePath());
    return QDir(target.filePath()).removeRecursively();
}
