// The running program's life as a whole: one instance per user, and an end by any of the session's
// signals that stops the container and leaves no child behind. The rig's private keyring can be set
// up once per test process, so the body runs in a process of its own.
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

int count(const QStringList &calls, const QString &call)
{
    return int(calls.count(call));
}

} // namespace

// Run only by the next test, in a process of its own.
TEST(InstanceLifecycleProbe, OneInstanceAndEverySessionSignalEndsItWithTheContainerStoppedAndNoChildLeft)
{
    if (qEnvironmentVariableIsEmpty("QUOVELL_LIFECYCLE_PROBE"))
        GTEST_SKIP() << "run by InstanceLifecycle.OneInstanceAndEverySessionSignalEndsIt";
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-lifecycle-test-key"), &why)) << why.toStdString();

    // A second start while one runs: the running one comes to the front, the second ends.
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.startField(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();
    const int starts = count(rig.dockerCalls(), "start quovell-unified");
    EXPECT_EQ(rig.startSecondInstance(), 0) << rig.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rig.isAppFront(); }, EndToEndRig::scaled(5000))) << rig.diagnostics().toStdString();
    // The second start did nothing of its own: no container start, no stop at its end.
    EXPECT_EQ(count(rig.dockerCalls(), "start quovell-unified"), starts);
    EXPECT_EQ(count(rig.dockerCalls(), "stop quovell-unified"), 0);
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return count(rig.dockerCalls(), "stop quovell-unified") == 1; }, 10000))
        << rig.dockerCalls().join('\n').toStdString();

    // From here on the container start is still running when the signal comes, and its stop takes long.
    ASSERT_TRUE(rig.delayDockerCommand("start", 600));
    ASSERT_TRUE(rig.delayDockerCommand("stop", 120));
    int stops = 1;
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const int startsBefore = count(rig.dockerCalls(), "start quovell-unified");
        ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
        ASSERT_TRUE(waitUntil([&] { return count(rig.dockerCalls(), "start quovell-unified") > startsBefore; },
            EndToEndRig::scaled(30000)))
            << rig.diagnostics().toStdString();
        ASSERT_GT(rig.sessionProcesses().size(), 1) << "the container start is not running";

        // Termination does not wait for the container to stop, which takes two minutes (longer
        // than the wait for the end).
        EXPECT_EQ(rig.signalApp(signal), 0) << rig.diagnostics().toStdString();
        ++stops;
        EXPECT_TRUE(waitUntil([&] { return count(rig.dockerCalls(), "stop quovell-unified") == stops; },
            EndToEndRig::scaled(10000)))
            << rig.dockerCalls().join('\n').toStdString();
        QList<qint64> left;
        EXPECT_TRUE(waitUntil([&] { return (left = rig.sessionProcesses()).isEmpty(); }, EndToEndRig::scaled(5000)))
            << left.size() << " processes of the program's session are still running";
    }
}

TEST(InstanceLifecycle, OneInstanceAndEverySessionSignalEndsIt)
{
    QProcess probe;
    QProcessEnvironment env = childTestEnvironment();
    env.insert("QUOVELL_LIFECYCLE_PROBE", "1");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=InstanceLifecycleProbe.*"});
    ASSERT_TRUE(probe.waitForStarted(EndToEndRig::scaled(10000)));
    QByteArray output;
    const bool ended = waitUntil(
        [&] {
            output += probe.readAll();
            return probe.state() == QProcess::NotRunning;
        },
        EndToEndRig::scaled(200000));
    output += probe.readAll();
    if (!ended) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
