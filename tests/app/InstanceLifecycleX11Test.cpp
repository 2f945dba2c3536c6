// The running program's life as a whole: one instance per user, and an end by any of the session's
// signals that stops the container and leaves no child behind.
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

EndToEndRig::Paths rigPaths()
{
    return {QStringLiteral(QUOVELL_PROGRAM), QStringLiteral(QUOVELL_TIMED_FIELD_APP),
        QStringLiteral(QUOVELL_FAKE_DOCKER)};
}

const QString kApiKey = QStringLiteral("AIza-lifecycle-test-key");

} // namespace

TEST(InstanceLifecycle, ASecondStartShowsTheRunningInstanceAndEnds)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(kApiKey, &why)) << why.toStdString();
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.isWindowShown("Quovell"); }, EndToEndRig::scaled(10000)))
        << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.minimizeWindow("Quovell"));
    ASSERT_TRUE(waitUntil([&] { return !rig.isWindowShown("Quovell"); }, EndToEndRig::scaled(5000)));
    const int startsBefore = rig.dockerCalls().filter("start quovell-unified").size();

    EXPECT_EQ(rig.startSecondInstance(), 0) << rig.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rig.isWindowShown("Quovell"); }, EndToEndRig::scaled(5000)))
        << rig.diagnostics().toStdString();
    // The second start did nothing of its own: no container start, no second stop at its end.
    EXPECT_EQ(rig.dockerCalls().filter("start quovell-unified").size(), startsBefore);
    EXPECT_EQ(rig.dockerCalls().filter("stop quovell-unified").size(), 0);

    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rig.dockerCalls().filter("stop quovell-unified").size() == 1; }, 10000))
        << rig.dockerCalls().join('\n').toStdString();
}

TEST(InstanceLifecycle, EachSessionSignalEndsTheProgramWithTheContainerStoppedAndNoChildLeft)
{
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        EndToEndRig rig(rigPaths());
        QString why;
        ASSERT_TRUE(rig.prepareProfile(kApiKey, &why)) << why.toStdString();
        // The container start is still running when the signal comes; its stop takes long.
        ASSERT_TRUE(rig.delayDockerCommand("start", 600));
        ASSERT_TRUE(rig.delayDockerCommand("stop", 30));
        ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
        ASSERT_TRUE(waitUntil([&] { return rig.dockerCalls().contains("start quovell-unified"); },
            EndToEndRig::scaled(30000)))
            << rig.diagnostics().toStdString();
        ASSERT_GT(rig.sessionProcesses().size(), 1) << "the container start is not running";

        QElapsedTimer quitting;
        quitting.start();
        EXPECT_EQ(rig.signalApp(signal), 0) << rig.diagnostics().toStdString();
        // Termination does not wait for the container to stop.
        EXPECT_LT(quitting.elapsed(), 15000);
        EXPECT_TRUE(waitUntil([&] { return rig.dockerCalls().contains("stop quovell-unified"); }, 10000))
            << rig.dockerCalls().join('\n').toStdString();
        QList<qint64> left;
        EXPECT_TRUE(waitUntil([&] { return (left = rig.sessionProcesses()).isEmpty(); }, EndToEndRig::scaled(5000)))
            << left.size() << " processes of the program's session are still running";
    }
}
