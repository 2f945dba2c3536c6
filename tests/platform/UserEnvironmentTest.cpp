// Every way the program starts another program hands it the user's environment: what the program
// set for itself only (UserEnvironment::setForThisProcess) is never inherited.
#include "platform/DesktopWorkspace.h"
#include "platform/PosixProcessRunner.h"
#include "platform/UserEnvironment.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

// Runs are never made on the main thread.
ProcessResult offTheMainThread(const std::function<ProcessResult()> &run)
{
    // Blocks until the run has ended, so callers may pass a lambda that captures their locals by
    // reference.
    return std::async(std::launch::async, run).get();
}

ProcessRequest requestFor(const QString &program)
{
    ProcessRequest request;
    request.program = program;
    return request;
}

// Stands for any variable the program sets for itself; the test requires it to be unset at the
// start, so a value seen in a child can only have come from this process.
constexpr const char *ownSetting = "QUOVELL_PROGRAMS_OWN_SETTING";

// Creates the missing folders and replaces any earlier content, so one script path serves several
// cases. The file is closed before it is made executable and started: Linux refuses to execute a
// file that is still open for writing. A failed open is recorded as a test failure but leaves only
// this helper.
void writeExecutable(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A shell script that writes what it saw of the two variables, then renames its report into place.
QByteArray reporter(const QString &report)
{
    // The form ${NAME-unset}, without a colon, prints "unset" only when the variable is absent; an
    // empty one prints as nothing, so the two can be told apart. The rename keeps the polling
    // reader from finding a half-written report.
    return "#!/bin/sh\nprintf 'own=%s home=%s extra=%s\\n' \"${" + QByteArray(ownSetting)
        + "-unset}\" \"${HOME-unset}\" \"${QUOVELL_REQUESTS_OWN-unset}\" > '" + report.toUtf8() + ".part'\nmv '"
        + report.toUtf8() + ".part' '" + report.toUtf8() + "'\n";
}

// Waits up to ten seconds, since a detached program may still be running when its launch call
// returns. A report that never appears gives a text that cannot equal the expected line, so the
// case fails with a readable message.
QString readReport(const QString &path)
{
    if (!waitUntil([&] { return QFileInfo::exists(path); }, 10000))
        return QStringLiteral("(no report)");
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

} // namespace

TEST(UserEnvironment, EveryLaunchPathGivesTheUsersEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The environment is captured while the program's own setting is still absent, as the
    // assertion below confirms; capturing after the set would take the setting in as if it were
    // the user's.
    UserEnvironment::capture();
    // HOME is expected in each report, so a launch that passed on an empty environment would fail
    // too, not only one that leaked the setting.
    const QByteArray home = qgetenv("HOME");
    ASSERT_FALSE(qEnvironmentVariableIsSet(ownSetting));
    UserEnvironment::setForThisProcess(ownSetting, "program-only");
    ASSERT_EQ(qgetenv(ownSetting), "program-only") << "the program itself sees its own setting";

    const QString script = dir.filePath("report.sh");
    // The desktop's opener, found on the search path as xdg-open is.
    const QString bin = dir.filePath("bin");
    const QString oldPath = qEnvironmentVariable("PATH");
    // The test's folder comes first, so its own xdg-open is found before an installed one and no
    // real browser or file manager opens.
    qputenv("PATH", (bin + ":" + oldPath).toLocal8Bit());

    PosixProcessRunner runner;
    DesktopWorkspace workspace({dir.filePath("applications")});
    // Each case installs the reporting script where its launch path will find it, starts it and
    // returns whether the start succeeded. What the child saw is checked afterwards from the
    // report; extra is the value expected for the variable that only a request can add.
    struct Case {
        const char *path;
        std::function<bool(const QString &report)> launch;
        QString extra = QStringLiteral("unset");
    };
    const Case cases[] = {
        {"runner: a run",
            [&](const QString &report) {
                writeExecutable(script, reporter(report));
                return offTheMainThread([&] { return runner.run(requestFor(script)); }).exitCode == 0;
            }},
        {"runner: a run with variables of its own",
            [&](const QString &report) {
                writeExecutable(script, reporter(report));
                ProcessRequest request = requestFor(script);
                // Variables of the request come on top of the user's environment: the report must
                // show "given" here and still the right HOME.
                request.environment = QMap<QString, QString>{{"QUOVELL_REQUESTS_OWN", "given"}};
                return offTheMainThread([&] { return runner.run(request); }).exitCode == 0;
            },
            QStringLiteral("given")},
        {"runner: detached (the container's stop)",
            [&](const QString &report) {
                writeExecutable(script, reporter(report));
                // True says only that the program was started; the wait for the report covers the
                // rest of its run.
                return runner.startDetached(requestFor(script));
            }},
        {"workspace: an application opened by name",
            [&](const QString &report) {
                writeExecutable(script, reporter(report));
                QFile entry(dir.filePath("applications/reporter.desktop"));
                QDir().mkpath(dir.filePath("applications"));
                // The comma expression closes the entry before the launch, so its text is flushed
                // to disk by the time the workspace looks for an application named Reporter.
                return entry.open(QIODevice::WriteOnly)
                    && entry.write("[Desktop Entry]\nType=Application\nName=Reporter\nExec=" + script.toUtf8() + "\n") > 0
                    && (entry.close(), workspace.launchApplication("Reporter"));
            }},
        {"workspace: an address",
            [&](const QString &report) {
                writeExecutable(bin + "/xdg-open", reporter(report));
                return workspace.openURL(QUrl("https://example.com/page"));
            }},
        {"workspace: a folder",
            [&](const QString &report) {
                writeExecutable(bin + "/xdg-open", reporter(report));
                return workspace.openFolder(dir.path());
            }},
        {"workspace: an address where xdg-open is missing (a browser found on the search path)",
            [&](const QString &report) {
                const QString browsers = dir.filePath("browsers");
                writeExecutable(browsers + "/x-www-browser", reporter(report));
                // The search path is narrowed to the one folder holding x-www-browser, so no
                // xdg-open can be found there. It is put back before the result is returned,
                // because later cases start from the usual path.
                qputenv("PATH", browsers.toLocal8Bit());
                const bool opened = workspace.openURL(QUrl("https://example.com/page"));
                qputenv("PATH", (bin + ":" + oldPath).toLocal8Bit());
                return opened;
            }},
        {"any other program started for the user",
            [&](const QString &report) {
                writeExecutable(script, reporter(report));
                return UserEnvironment::startDetached(script, {});
            }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Each case has a report file of its own (report-1, report-2 and so on), so one left by an
        // earlier launch cannot satisfy the wait.
        const QString report = dir.filePath(QStringLiteral("report-%1").arg(++n));
        ASSERT_TRUE(c.launch(report));
        EXPECT_EQ(readReport(report).toStdString(),
            QStringLiteral("own=unset home=%1 extra=%2").arg(QString::fromLocal8Bit(home), c.extra).toStdString());
    }
    qputenv("PATH", oldPath.toLocal8Bit());
    qunsetenv(ownSetting);
}
