/*
 * Feeds command texts to the executor and checks the answer together with the exact calls that
 * reach the fake desktop. A text is first read for ACTION and TARGET lines; with no usable action,
 * a keyword matcher looks at the whole text. System operations go to the automation object passed
 * in, while launching, opening addresses, folders and settings go to the shared workspace. The
 * answer comes through a callback that may arrive later, so the tests turn the event loop until it
 * does. Later tests use real desktop entries and check threads.
 */
#include "voice/CommandExecutor.h"

#include "platform/DesktopWorkspace.h"
#include "voice/ActionExecutor.h"

#include "support/FakeSystemAutomation.h"
#include "support/FakeWorkspace.h"
#include "support/TestUtil.h"
#include "voice/ContextTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs a command and turns the event loop until it has answered.
bool executeNow(SystemAutomation &automation, const QString &command,
                const std::optional<QString> &commandType = std::nullopt)
{
    std::optional<bool> ok;
    // The executor is a temporary that is gone when this statement ends, while the answer may come
    // later, so pending work must not rely on the executor object.
    CommandExecutor(automation).execute(command, commandType, [&](bool r) { ok = r; });
    waitUntil([&] { return ok.has_value(); });
    // No answer within the wait reads as false.
    return ok.value_or(false);
}

// Points HOME at a private folder for the life of a test, so folder names resolve inside it.
class ScopedHome {
public:
    // The old value is saved in the initialiser, before the body overwrites HOME.
    ScopedHome()
        : m_old(qgetenv("HOME"))
    {
        qputenv("HOME", m_dir.path().toUtf8());
    }
    // Runs before the members are destroyed, so HOME points back to its old place before the
    // private folder is removed.
    ~ScopedHome() { qputenv("HOME", m_old); }
    QString path() const { return m_dir.path(); }
    // Creates parent folders as well and returns the full path, so "work/projects" needs one call.
    QString make(const QString &sub) const
    {
        QDir(m_dir.path()).mkpath(sub);
        return QDir(m_dir.path()).filePath(sub);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// One row of the table. Both call lists are compared whole and in order, so an empty list states
// that nothing was touched, as for a refused address.
struct CommandCase {
    const char *name;
    QString command;
    std::optional<QString> commandType;
    bool expected;
    QStringList automationCalls;
    QStringList workspaceCalls;
};

// OPEN_APP rows show a two-step search: activate a running application first, and launch through
// the workspace only when that fails. "chrome" becomes "Google Chrome" before the search and is
// found running. "firefox" is not running, so both calls appear. A name like "rm -rf ~" is passed
// on only as an application name, and fails in both steps.
class CommandTable : public ::testing::TestWithParam<CommandCase> {};

// An ACTION line decides before the command type, and the last ACTION line wins, so MUTE followed
// by UNMUTE unmutes. A label must start its line: " ACTION: SLEEP" with a leading space is no
// action. An action the executor does not know, such as REBOOT, falls through to the keyword
// matcher, which finds nothing in that text.
TEST_P(CommandTable, RunsTheNamedCommand)
{
    const CommandCase &c = GetParam();
    FakeSystemAutomation automation;
    // Not passed to the executor: declaring the fake is enough for workspace calls to land in it.
    FakeWorkspace workspace;
    // Steps are 10 each, so from 95 up is cut to 100 and down gives 85.
    automation.volume = 95;
    automation.runningApplications = {"Google Chrome"};
    workspace.installedApplications = {"Firefox"};

    EXPECT_EQ(executeNow(automation, c.command, c.commandType), c.expected);
    EXPECT_EQ(automation.calls(), c.automationCalls);
    EXPECT_EQ(workspace.calls, c.workspaceCalls);
}

// In the keyword matcher the order of the checks matters. "unmute" contains "mute", so it has to
// be recognised first. With "dark mode", the word "off" beats a later "on", as in "turn off dark
// mode on my screen". "monitor" does not count as "on", and without an on word the mode is
// switched off. For "open", only the verb is cut out and the rest is taken as the name, so "Please
// open Safari now" looks for "Please Safari now".
INSTANTIATE_TEST_SUITE_P(
    AllCommands, CommandTable,
    ::testing::Values(
        CommandCase{"OpenAppActivatesRunning", "ACTION: OPEN_APP\nTARGET: chrome", {}, true,
                    {"activateApplication(Google Chrome)"}, {}},
        CommandCase{"OpenAppLaunchesInstalled", "ACTION: OPEN_APP\nTARGET: firefox", {}, true,
                    {"activateApplication(Firefox)"}, {"launchApplication(Firefox)"}},
        CommandCase{"OpenAppUnknownFails", "ACTION: OPEN_APP\nTARGET: rm -rf ~", {}, false,
                    {"activateApplication(rm -rf ~)"}, {"launchApplication(rm -rf ~)"}},
        CommandCase{"OpenAppWithoutTargetFails", "ACTION: OPEN_APP", {}, false, {}, {}},
        CommandCase{"Screenshot", "ACTION: SCREENSHOT", {}, true, {"takeScreenshot()"}, {}},
        CommandCase{"DarkModeOn", "ACTION: DARK_MODE_ON", {}, true, {"setDarkMode(true)"}, {}},
        CommandCase{"DarkModeOff", "ACTION: DARK_MODE_OFF", {}, true, {"setDarkMode(false)"}, {}},
        CommandCase{"VolumeUpClampsAt100", "ACTION: VOLUME_UP", {}, true,
                    {"outputVolume()", "setOutputVolume(100)"}, {}},
        CommandCase{"VolumeDown", "ACTION: VOLUME_DOWN", {}, true,
                    {"outputVolume()", "setOutputVolume(85)"}, {}},
        CommandCase{"Mute", "ACTION: MUTE", {}, true, {"setOutputMuted(true)"}, {}},
        CommandCase{"Unmute", "ACTION: UNMUTE", {}, true, {"setOutputMuted(false)"}, {}},
        CommandCase{"BrightnessUp", "ACTION: BRIGHTNESS_UP", {}, true, {"pressBrightnessKey(up)"}, {}},
        CommandCase{"BrightnessDown", "ACTION: BRIGHTNESS_DOWN", {}, true, {"pressBrightnessKey(down)"}, {}},
        CommandCase{"Sleep", "ACTION: SLEEP", {}, true, {"suspendSystem()"}, {}},
        CommandCase{"OpenUrlBareHostGetsHttps", "action: open_url\ntarget: example.com", {}, true, {},
                    {"openURL(https://example.com)"}},
        CommandCase{"OpenUrlKeepsHttp", "ACTION: OPEN_URL\nTARGET: http://example.com/a?b=1", {}, true, {},
                    {"openURL(http://example.com/a?b=1)"}},
        CommandCase{"OpenUrlRefusesJavascript", "ACTION: OPEN_URL\nTARGET: javascript:alert(1)", {}, false, {}, {}},
        CommandCase{"OpenUrlRefusesFile", "ACTION: OPEN_URL\nTARGET: file:///etc/passwd", {}, false, {}, {}},
        CommandCase{"OpenUrlRefusesEmpty", "ACTION: OPEN_URL", {}, false, {}, {}},
        CommandCase{"CommandTypeStandsInForAction", "TARGET: nothing", QString("VOLUME_UP"), true,
                    {"outputVolume()", "setOutputVolume(100)"}, {}},
        CommandCase{"ActionLineBeatsCommandType", "ACTION: MUTE", QString("VOLUME_UP"), true,
                    {"setOutputMuted(true)"}, {}},
        CommandCase{"SecondActionLineWins", "ACTION: MUTE\nACTION: UNMUTE", {}, true, {"setOutputMuted(false)"}, {}},
        CommandCase{"IndentedActionIsNoActionLine", " ACTION: SLEEP", {}, false, {}, {}},
        // The keyword matcher sees the whole text.
        CommandCase{"FallbackDarkModeOn", "turn dark mode on please", {}, true, {"setDarkMode(true)"}, {}},
        CommandCase{"FallbackDarkModeEnable", "enable dark mode", {}, true, {"setDarkMode(true)"}, {}},
        CommandCase{"FallbackDarkModeOnInsideWordIsNotOn", "dark mode for my monitor", {}, true,
                    {"setDarkMode(false)"}, {}},
        CommandCase{"FallbackDarkModeOff", "turn off dark mode on my screen", {}, true, {"setDarkMode(false)"}, {}},
        CommandCase{"FallbackUnmute", "please unmute", {}, true, {"setOutputMuted(false)"}, {}},
        CommandCase{"FallbackMute", "mute it", {}, true, {"setOutputMuted(true)"}, {}},
        CommandCase{"FallbackScreenshot", "take a screenshot", {}, true, {"takeScreenshot()"}, {}},
        CommandCase{"FallbackOpenStripsVerb", "Please open Safari now", {}, false,
                    {"activateApplication(Please Safari now)"}, {"launchApplication(Please Safari now)"}},
        CommandCase{"FallbackOpenMapsName", "open chrome", {}, true, {"activateApplication(Google Chrome)"}, {}},
        CommandCase{"OpenAppSettings", "ACTION: OPEN_APP\nTARGET: settings", {}, true, {}, {"openDesktopSettings()"}},
        CommandCase{"OpenAppSystemSettings", "ACTION: OPEN_APP\nTARGET: System Settings", {}, true, {},
                    {"openDesktopSettings()"}},
        CommandCase{"FallbackOpenFiles", "open files", {}, true, {}, {"openFolder(" + QDir::homePath() + ")"}},
        CommandCase{"FallbackNothingMatches", "what time is it", {}, false, {}, {}},
        CommandCase{"UnknownActionUsesFallback", "ACTION: REBOOT\nTARGET: now", {}, false, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandExecutor, FailingOperationIsReportedAsFailure)
{
    struct Case {
        QString command;
        QString operation;
    };
    // Volume changes read the level and then write it. VOLUME_UP fails here at the read and
    // VOLUME_DOWN at the write, so both halves must report their failure.
    for (const Case &c : {Case{"ACTION: SCREENSHOT", "takeScreenshot"}, Case{"ACTION: DARK_MODE_ON", "setDarkMode"},
                          Case{"ACTION: VOLUME_UP", "outputVolume"}, Case{"ACTION: VOLUME_DOWN", "setOutputVolume"},
                          Case{"ACTION: MUTE", "setOutputMuted"}, Case{"ACTION: BRIGHTNESS_UP", "pressBrightnessKey"},
                          Case{"ACTION: SLEEP", "suspendSystem"}}) {
        // New fakes for each case, so a failing operation does not carry over into the next one.
        FakeSystemAutomation automation;
        FakeWorkspace workspace;
        automation.failOperation(c.operation);
        EXPECT_FALSE(executeNow(automation, c.command)) << c.command.toStdString();
    }
    FakeSystemAutomation automation;
    FakeWorkspace workspace;
    // The set only grows from here on, but each command below depends on a different workspace
    // call, so each failure shows by itself.
    workspace.failing.insert("openURL");
    EXPECT_FALSE(executeNow(automation, "ACTION: OPEN_URL\nTARGET: example.com"));
    // A desktop without a settings program, a home folder nothing opens.
    workspace.failing.insert("openDesktopSettings");
    EXPECT_FALSE(executeNow(automation, "ACTION: OPEN_APP\nTARGET: settings"));
    workspace.failing.insert("openFolder");
    EXPECT_FALSE(executeNow(automation, "ACTION: OPEN_APP\nTARGET: file manager"));
}

TEST(CommandExecutor, VolumeDownStopsAtZero)
{
    FakeSystemAutomation automation;
    FakeWorkspace workspace;
    // A step of 10 down from 5 would give -5; the level must stop at 0 and the command still
    // succeeds.
    automation.volume = 5;
    EXPECT_TRUE(executeNow(automation, "ACTION: VOLUME_DOWN"));
    EXPECT_EQ(automation.volume, 0);
}

TEST(CommandExecutor, OpenFolderOpensOnlyExistingFolders)
{
    // Declared first, because the folders below are made inside this private home and the executor
    // resolves "~" and folder names against HOME.
    ScopedHome home;
    const QString downloads = home.make("Downloads");
    const QString projects = home.make("work/projects");
    // A plain file, to show that existing is not enough: the target has to be a folder.
    QFile plain(QDir(home.path()).filePath("notes.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString target;
        QString opened; // empty: refused
    };
    // A target may be a folder name, "home", a path starting with "~" or an absolute path. The
    // path is cleaned before it is opened, so "projects/../projects" arrives as "projects".
    // "Documents" is refused since this home has none, and a relative path is refused rather than
    // resolved against the working directory.
    for (const Case &c : {Case{"Downloads", downloads}, Case{"home", home.path()}, Case{"~/work/projects", projects},
                          Case{"~", home.path()}, Case{projects + "/../projects", projects},
                          Case{"~/missing", ""}, Case{"~/notes.txt", ""}, Case{"Documents", ""},
                          Case{"relative/path", ""}, Case{"", ""}}) {
        FakeSystemAutomation automation;
        FakeWorkspace workspace;
        const bool ok = executeNow(automation, "ACTION: OPEN_FOLDER\nTARGET: " + c.target);
        EXPECT_EQ(ok, !c.opened.isEmpty()) << c.target.toStdString();
        // A refused target must leave no workspace call at all, not just answer false.
        EXPECT_EQ(workspace.calls, c.opened.isEmpty() ? QStringList{} : QStringList{"openFolder(" + c.opened + ")"})
            << c.target.toStdString();
    }
}

TEST(CommandExecutor, ParseTakesLabelsInAnyCaseAndTrims)
{
    // Text before the labels is skipped. Values lose surrounding blanks, tabs and the carriage
    // return but keep their case. The second TARGET line replaces the first, so "VS Code" gives
    // way to "Slack".
    const auto p = CommandExecutor::parse("Sure!\naction:  open_app \r\nTarget:\tVS Code\t\nTARGET: Slack");
    EXPECT_EQ(p.action, "open_app");
    EXPECT_EQ(p.target, "Slack");
    const auto none = CommandExecutor::parse("no labels here");
    EXPECT_TRUE(none.action.isEmpty());
    EXPECT_TRUE(none.target.isEmpty());
}

// An empty result means the address is refused.
TEST(CommandExecutor, WebAddresses)
{
    EXPECT_EQ(CommandExecutor::webAddressFor("example.com/path"), "https://example.com/path");
    // The scheme and host come back in lower case.
    EXPECT_EQ(CommandExecutor::webAddressFor("HTTPS://Example.com"), "https://example.com");
    EXPECT_EQ(CommandExecutor::webAddressFor("mailto:someone@example.com"), "mailto:someone@example.com");
    // The part before the colon looks like a scheme, yet this is a host with a port and must get
    // https in front.
    EXPECT_EQ(CommandExecutor::webAddressFor("localhost:8080/x"), "https://localhost:8080/x");
    EXPECT_EQ(CommandExecutor::webAddressFor("file:///etc/passwd"), "");
    EXPECT_EQ(CommandExecutor::webAddressFor("data:text/html,hi"), "");
    // An allowed scheme alone is not enough; there must be a host.
    EXPECT_EQ(CommandExecutor::webAddressFor("http://"), "");
    EXPECT_EQ(CommandExecutor::webAddressFor("exa mple.com"), "");
}

TEST(CommandExecutor, ContainsWord)
{
    EXPECT_TRUE(CommandExecutor::containsWord("turn it on", "on"));
    // Case is ignored and punctuation ends a word.
    EXPECT_TRUE(CommandExecutor::containsWord("On, please", "on"));
    EXPECT_FALSE(CommandExecutor::containsWord("monitor", "on"));
    // A match at the start of the text still needs a word end behind it: "online" is not "on".
    EXPECT_FALSE(CommandExecutor::containsWord("online mode", "on"));
}

} // namespace

// "open settings" reaches the running desktop's own settings program through the desktop entries of
// the XDG data folders, started with the entry's own arguments; both executors go the same way.
TEST(CommandExecutor, SettingsOpenTheRunningDesktopsSettingsProgram)
{
    // The first folder holds the desktop entries, the second collects the files that the started
    // programs create.
    QTemporaryDir data, out;
    const QByteArray names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"};
    QList<QByteArray> saved;
    // Saved before anything is changed; qgetenv gives a null array for a variable that is not set,
    // which the restore at the end relies on.
    for (const QByteArray &name : names)
        saved << qgetenv(name);
    qputenv("XDG_DATA_HOME", data.filePath("home").toUtf8());
    // The entries are put only in the second folder of the list, so the search has to go past
    // folders that do not exist.
    qputenv("XDG_DATA_DIRS", data.filePath("other").toUtf8() + ":" + data.filePath("system").toUtf8());
    auto entry = [&](const QString &file, const QByteArray &text) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The program is touch, which creates a file named after the desktop. That file is the proof
    // that this entry was started with its own arguments.
    entry(data.filePath("system/applications/xfce-settings-manager.desktop"),
        "[Desktop Entry]\nType=Application\nName=Settings Manager\nExec=/usr/bin/touch \"" + out.filePath("xfce").toUtf8()
            + "\"\nCategories=XFCE;GTK;Settings;DesktopSettings;\nOnlyShowIn=XFCE;\n");
    // The %U stands for addresses to open; with none given it must vanish and not become a file
    // name.
    entry(data.filePath("system/applications/org.gnome.Settings.desktop"),
        "[Desktop Entry]\nType=Application\nName=Settings\nExec=/usr/bin/touch \"" + out.filePath("gnome").toUtf8()
            + "\" %U\nCategories=GNOME;GTK;Settings;\nOnlyShowIn=GNOME;Unity;\n");
    // The real workspace is used here, so desktop entries are read and processes are started.
    DesktopWorkspace workspace;
    Workspace::setShared(&workspace);
    FakeSystemAutomation automation;
    struct Case {
        QByteArray desktop;
        std::function<void(std::function<void(bool)>)> run;
        QString started;
    };
    // XDG_CURRENT_DESKTOP may list several names separated by colons, so "ubuntu:GNOME" has to
    // match the GNOME entry. For KDE neither entry is meant to be shown, so the command fails.
    const Case cases[] = {
        {"XFCE", [&](auto done) { CommandExecutor(automation).execute("ACTION: OPEN_APP\nTARGET: settings", {}, done); },
            "xfce"},
        {"ubuntu:GNOME",
            [&](auto done) {
                ActionExecutor(automation).execute({{"type", "open_app"}, {"app_name", "System Preferences"}},
                    [done](const AutomationResult &r) { done(r.ok); });
            },
            "gnome"},
        {"KDE", [&](auto done) { CommandExecutor(automation).execute("open system settings", {}, done); }, ""},
    };
    // Files from earlier cases stay in the folder, so the expected count grows: 1 after XFCE, 2
    // after GNOME and still 2 after KDE.
    int started = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop.toStdString());
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        std::optional<bool> ok;
        c.run([&](bool r) { ok = r; });
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
        EXPECT_EQ(*ok, !c.started.isEmpty());
        if (!c.started.isEmpty()) {
            ++started;
            // The answer can come before the started process has created its file, so the file is
            // waited for separately.
            EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(out.filePath(c.started)); }));
        }
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), started) << "only the desktop's own program starts";
    }
    EXPECT_TRUE(automation.calls().isEmpty()) << "no application is looked for by name";
    // The workspace is a local of this test, so the shared pointer is cleared before it goes away.
    Workspace::setShared(nullptr);
    for (int i = 0; i < 3; ++i) {
        // A variable that was unset is removed again, because setting it to an empty value is not
        // the same thing.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

// Looking for a running application reads every desktop entry: the main thread never does it, and
// the outcome still comes back to the main thread.
TEST(CommandExecutor, AnApplicationIsLookedForOffTheMainThread)
{
    struct Case {
        QString target;
        bool running;
    };
    // "chrome" is running, so activation is enough and the workspace stays untouched. "firefox" is
    // only installed, so one launch follows the failed activation.
    for (const Case &c : {Case{"chrome", true}, Case{"firefox", false}}) {
        SCOPED_TRACE(c.target.toStdString());
        FakeSystemAutomation automation;
        FakeWorkspace workspace;
        automation.runningApplications = {"Google Chrome"};
        workspace.installedApplications = {"Firefox"};
        std::optional<bool> ok;
        QThread *answeredOn = nullptr;
        CommandExecutor(automation).execute("ACTION: OPEN_APP\nTARGET: " + c.target, std::nullopt, [&](bool r) {
            ok = r;
            answeredOn = QThread::currentThread();
        });
        // Turning the event loop here is what lets the worker's outcome be delivered to this
        // thread.
        ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }));
        EXPECT_TRUE(*ok);
        EXPECT_EQ(answeredOn, QThread::currentThread());
        // Null means the call was never made. It is ruled out first, since null would also differ
        // from the current thread and let the next check pass.
        ASSERT_NE(automation.threadOf("activateApplication"), nullptr);
        EXPECT_NE(automation.threadOf("activateApplication"), QThread::currentThread());
        EXPECT_EQ(workspace.calls.size(), c.running ? 0 : 1);
    }
}
