// The program started the way a user's start starts it (scripts/run, the desktop's menu): with the
// environment a user has, none of the test suite's own settings (the web engine's sandbox switch,
// the pass for the engine's sanitizer report, the engine kept off). Whoever runs it — a user, or
// root in a container — the web engine starts when a call is on its way and the program stays,
// and what the program starts gets the user's environment, not the program's own settings.
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace atspifind;

namespace {

bool isEngineHelper(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("QtWebEngineProcess");
}

int engineHelpers(const EndToEndRig &rig)
{
    int n = 0;
    for (qint64 pid : rig.sessionProcesses())
        n += isEngineHelper(pid);
    return n;
}

} // namespace

TEST(UserStart, TheEngineStartsForACallAndTheProgramStaysWithChildrenOnTheUsersEnvironment)
{
    EndToEndRig rig(rigPaths());
    rig.startAsUsersDo();
    // A variable of the user's own, which every child must still see.
    rig.setAppEnvironment(QStringLiteral("QUOVELL_USERS_OWN_SETTING"), QStringLiteral("kept"));
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-user-start-key"), &why)) << why.toStdString();
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();

    // The docker it ran to start the container had the user's environment: the program's settings
    // for itself (Qt's main loop without GLib, the media backend, the engine's sandbox switch) stay
    // with the program.
    const QString dockerEnv = rig.dockerEnvironment(QStringLiteral("start"));
    ASSERT_FALSE(dockerEnv.isEmpty()) << rig.diagnostics().toStdString();
    EXPECT_TRUE(dockerEnv.contains(QStringLiteral("QUOVELL_USERS_OWN_SETTING=\"kept\""))) << dockerEnv.toStdString();
    for (const char *own : {"QT_NO_GLIB", "QT_MEDIA_BACKEND", "QTWEBENGINE_DISABLE_SANDBOX"})
        EXPECT_FALSE(dockerEnv.contains(QRegularExpression(QStringLiteral("declare -x %1[=\\n]").arg(own))))
            << own << " reached docker:\n" << dockerEnv.toStdString();

    // Ready and idle, with no call in sight: no engine, no helper processes.
    waitUntil([] { return false; }, EndToEndRig::scaled(2000));
    EXPECT_FALSE(rig.appLog().contains(QStringLiteral("Web engine started"))) << rig.appLog().toStdString();
    EXPECT_EQ(engineHelpers(rig), 0);

    // The Calls tab opened: a call is on its way, and the engine starts.
    atspifind::connect();
    const qint64 pid = rig.appPid();
    Found tab{waitFor(pid, named(QStringLiteral("Calls"), QStringLiteral("label")), EndToEndRig::scaled(20000))};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    Found videoButton;
    for (int attempt = 0; attempt < 4 && !videoButton.element && rig.isAppRunning(); ++attempt) {
        clickCentre(tab.element);
        videoButton.element = waitFor(pid, named(QStringLiteral("🎥 Video"), QStringLiteral("push button")), 5000);
    }
    ASSERT_TRUE(rig.isAppRunning()) << "the program ended once the Calls tab opened (the web engine started)\n"
                                    << rig.diagnostics().toStdString();
    ASSERT_TRUE(videoButton.element) << "the Calls tab did not open\n" << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains(QStringLiteral("Web engine started")) || !rig.isAppRunning(); },
        EndToEndRig::scaled(40000)))
        << "the engine did not start\n" << rig.diagnostics().toStdString();
    // The engine ended the program a few seconds after its start when it could not have its way.
    waitUntil([&] { return !rig.isAppRunning(); }, EndToEndRig::scaled(3000));
    ASSERT_TRUE(rig.isAppRunning()) << "the program ended after the web engine started\n" << rig.diagnostics().toStdString();
    EXPECT_GT(engineHelpers(rig), 0) << "the engine's helper processes are not running";

    // Said once in the log, where the sandbox cannot run.
    const qsizetype told = rig.appLog().count(QStringLiteral("The web engine runs without its sandbox"));
    if (::geteuid() == 0)
        EXPECT_EQ(told, 1) << rig.appLog().toStdString();
    else
        EXPECT_LE(told, 1) << rig.appLog().toStdString();

    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
