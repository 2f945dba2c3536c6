#include "voice/ActionExecutor.h"

#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeSystemAutomation.h"
#include "support/FakeUserNotifications.h"
#include "support/Gate.h"
#include "support/FakeWorkspace.h"
#include "support/TestUtil.h"
#include "voice/ContextTestPrinters.h"
#include "voice/DeferredPaste.h"
#include "voice/PasteQueue.h"
#include "voice/StreamingRequest.h"

#include "TypingFixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <gtest/gtest.h>

namespace {

// Every layer the executor reaches, faked, with the executor's log lines as "LEVEL message".
struct Desk {
    Desk()
    {
        UserNotifications::setShared(&notifications);
        Logger::shared().clear();
        automation.volume = 50;
        automation.runningApplications = {"Google Chrome"};
        workspace.installedApplications = {"Visual Studio Code", "Firefox"};
    }
    ~Desk() { UserNotifications::setShared(nullptr); }

    QStringList logLines() const
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries()) {
            if (e.source == u"ActionExecutor")
                out << logLevelRawValue(e.level) + " " + e.message;
        }
        return out;
    }

    FakeScheduler clock;
    FakeSystemAutomation automation;
    FakeWorkspace workspace;
    FakeClipboard clipboard;
    FakeSyntheticInput input;
    FakeUserNotifications notifications;
};

struct ActionCase {
    const char *name;
    QVariantMap action;
    QStringList automationCalls;
    QStringList workspaceCalls;
    QStringList extraLog; // after "INFO Executing action: <type>"
};

class ActionTable : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionTable, CallsTheLayersOrRefuses)
{
    const ActionCase &c = GetParam();
    Desk desk;
    ActionExecutor executor(desk.automation);
    bool answered = false;
    executor.execute(c.action, [&](const AutomationResult &) { answered = true; });
    // Starting a program is answered later, from the main loop.
    ASSERT_TRUE(waitUntil([&] { return answered; }));

    EXPECT_EQ(desk.automation.calls(), c.automationCalls);
    EXPECT_EQ(desk.workspace.calls, c.workspaceCalls);
    EXPECT_EQ(desk.logLines(), QStringList{"INFO Executing action: " + c.action.value("type").toString()} + c.extraLog);
    EXPECT_EQ(desk.input.pasteCount(), 0);
}

const QString kAppleScriptPrefix = QStringLiteral("ERROR AppleScript error: ");

INSTANTIATE_TEST_SUITE_P(
    EveryType, ActionTable,
    ::testing::Values(
        ActionCase{"OpenAppMapsSpokenName", {{"type", "open_app"}, {"app_name", "VS Code"}},
                   {"activateApplication(Visual Studio Code)"}, {"launchApplication(Visual Studio Code)"}, {}},
        ActionCase{"OpenAppActivatesRunning", {{"type", "open_app"}, {"app_name", "chrome"}},
                   {"activateApplication(Google Chrome)"}, {}, {}},
        ActionCase{"OpenAppUnknownIsLoggedNotRun", {{"type", "open_app"}, {"app_name", "sh -c reboot"}},
                   {"activateApplication(sh -c reboot)"}, {"launchApplication(sh -c reboot)"},
                   {kAppleScriptPrefix + "Application isn’t running: sh -c reboot"}},
        ActionCase{"OpenAppWithoutName", {{"type", "open_app"}}, {}, {}, {}},
        // The desktop's settings and its file manager stand for the system's own applications.
        ActionCase{"OpenAppSettings", {{"type", "open_app"}, {"app_name", "Settings"}}, {}, {"openDesktopSettings()"}, {}},
        ActionCase{"OpenAppSystemPreferences", {{"type", "open_app"}, {"app_name", "system preferences"}}, {},
                   {"openDesktopSettings()"}, {}},
        ActionCase{"OpenAppFinder", {{"type", "open_app"}, {"app_name", "Finder"}}, {},
                   {"openFolder(" + QDir::homePath() + ")"}, {}},
        ActionCase{"OpenAppFileManager", {{"type", "open_app"}, {"app_name", "file manager"}}, {},
                   {"openFolder(" + QDir::homePath() + ")"}, {}},
        ActionCase{"CloseApp", {{"type", "close_app"}, {"app_name", "Chrome"}}, {"quitApplication(Google Chrome)"}, {}, {}},
        ActionCase{"CloseAppKeepsQuotesAsText", {{"type", "close_app"}, {"app_name", "a\" to quit\\"}},
                   {"quitApplication(a\" to quit\\)"}, {},
                   {kAppleScriptPrefix + "Application isn’t running: a\" to quit\\"}},
        ActionCase{"OpenUrlHttps", {{"type", "open_url"}, {"url", "https://example.com/x"}}, {},
                   {"openURL(https://example.com/x)"}, {}},
        ActionCase{"OpenUrlMailto", {{"type", "open_url"}, {"url", "mailto:a@example.com"}}, {},
                   {"openURL(mailto:a@example.com)"}, {}},
        ActionCase{"OpenUrlMailtoKeepsOnlyMailFields",
                   {{"type", "open_url"}, {"url", "mailto:a@example.com?subject=Hi&attach=/home/u/.ssh/id_rsa&CC=b@example.com&body=x&bcc=c@example.com&Attachment=f"}}, {},
                   {"openURL(mailto:a@example.com?subject=Hi&CC=b@example.com&body=x&bcc=c@example.com)"},
                   {"WARN open_url: mailto fields other than subject, body, cc and bcc were dropped"}},
        ActionCase{"OpenUrlMailtoDropsAQueryOfExtrasOnly", {{"type", "open_url"}, {"url", "mailto:a@example.com?attach=%2Fetc%2Fpasswd"}}, {},
                   {"openURL(mailto:a@example.com)"},
                   {"WARN open_url: mailto fields other than subject, body, cc and bcc were dropped"}},
        ActionCase{"OpenUrlRefusesFile", {{"type", "open_url"}, {"url", "file:///etc/passwd"}}, {}, {},
                   {"WARN open_url refused: only http, https and mailto addresses are opened"}},
        ActionCase{"OpenUrlRefusesJavascript", {{"type", "open_url"}, {"url", "javascript:alert(1)"}}, {}, {},
                   {"WARN open_url refused: only http, https and mailto addresses are opened"}},
        ActionCase{"OpenUrlNoAddressDoesNothing", {{"type", "open_url"}, {"url", "not a url"}}, {}, {}, {}},
        ActionCase{"OpenUrlNotTextDoesNothing", {{"type", "open_url"}, {"url", 42}}, {}, {}, {}},
        ActionCase{"PressKeyBlocked", {{"type", "press_key"}, {"key", "a"}}, {}, {},
                   {"WARN press_key blocked — elevated tier required"}},
        ActionCase{"RunScriptBlocked", {{"type", "run_script"}, {"script", "do shell script \"rm -rf ~\""}}, {}, {},
                   {"WARN run_script blocked — elevated tier required"}},
        ActionCase{"VolumeUp", {{"type", "volume_up"}}, {"outputVolume()", "setOutputVolume(60)"}, {}, {}},
        ActionCase{"VolumeDown", {{"type", "volume_down"}}, {"outputVolume()", "setOutputVolume(40)"}, {}, {}},
        ActionCase{"Mute", {{"type", "mute"}}, {"setOutputMuted(true)"}, {}, {}},
        ActionCase{"Unmute", {{"type", "unmute"}}, {"setOutputMuted(false)"}, {}, {}},
        ActionCase{"DarkModeOn", {{"type", "dark_mode_on"}}, {"setDarkMode(true)"}, {}, {}},
        ActionCase{"DarkModeOff", {{"type", "dark_mode_off"}}, {"setDarkMode(false)"}, {}, {}},
        ActionCase{"Screenshot", {{"type", "screenshot"}}, {"takeScreenshot()"}, {}, {}},
        ActionCase{"BrightnessUpOneStep", {{"type", "brightness_up"}}, {"pressBrightnessKey(up)"}, {}, {}},
        ActionCase{"BrightnessDownOneStep", {{"type", "brightness_down"}}, {"pressBrightnessKey(down)"}, {}, {}},
        ActionCase{"Sleep", {{"type", "sleep"}}, {"suspendSystem()"}, {}, {}},
        ActionCase{"Unknown", {{"type", "reboot"}}, {}, {}, {"WARN Unknown action type: reboot"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ActionExecutor, VolumeIsClampedToTheScale)
{
    struct Case {
        int before;
        const char *type;
        int after;
    };
    for (const Case &c : {Case{5, "volume_down", 0}, Case{95, "volume_up", 100}, Case{0, "volume_down", 0}}) {
        Desk desk;
        desk.automation.volume = c.before;
        ActionExecutor(desk.automation).execute({{"type", c.type}});
        EXPECT_EQ(desk.automation.volume, c.after) << c.before << " " << c.type;
    }
}

TEST(ActionExecutor, FailedOperationsAreLoggedAsErrors)
{
    Desk desk;
    desk.automation.failOperation("setDarkMode");
    desk.automation.failOperation("outputVolume");
    ActionExecutor executor(desk.automation);
    executor.execute({{"type", "dark_mode_on"}});
    executor.execute({{"type", "volume_up"}});
    EXPECT_EQ(desk.logLines(), (QStringList{"INFO Executing action: dark_mode_on",
                                            "ERROR AppleScript error: setDarkMode failed",
                                            "INFO Executing action: volume_up",
                                            "ERROR AppleScript error: the output volume could not be read"}));
}

TEST(ActionExecutor, MissingOrNonTextTypeOnlyPrints)
{
    for (const QVariantMap &action : {QVariantMap{}, QVariantMap{{"type", 7}}}) {
        Desk desk;
        ::testing::internal::CaptureStdout();
        ActionExecutor(desk.automation).execute(action);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "⚠️ ActionExecutor: missing 'type' in action\n");
        EXPECT_TRUE(desk.logLines().isEmpty());
        EXPECT_TRUE(desk.automation.calls().isEmpty());
    }
}

TEST(ActionExecutor, ClipboardActionReplacesTheText)
{
    Desk desk;
    desk.clipboard.setText("old");
    ActionExecutor(desk.automation).execute({{"type", "clipboard"}, {"text", "new"}});
    EXPECT_EQ(desk.clipboard.text(), "new");
    EXPECT_EQ(desk.input.pasteCount(), 0);
    ActionExecutor(desk.automation).execute({{"type", "clipboard"}, {"text", QVariantList{}}});
    EXPECT_EQ(desk.clipboard.text(), "new");
}

TEST(ActionExecutor, NotificationDefaultsToTheAppTitle)
{
    Desk desk;
    ActionExecutor executor(desk.automation);
    executor.execute({{"type", "notification"}});
    executor.execute({{"type", "notification"}, {"title", "Done"}, {"body", "<b>5 & 6</b>"}});
    ASSERT_EQ(desk.notifications.shown.size(), 2);
    EXPECT_EQ(desk.notifications.shown[0].title, "Quovell");
    EXPECT_EQ(desk.notifications.shown[0].body, "");
    EXPECT_EQ(desk.notifications.shown[1].title, "Done");
    EXPECT_EQ(desk.notifications.shown[1].body, "<b>5 & 6</b>");
    EXPECT_NE(desk.notifications.shown[0].identifier, desk.notifications.shown[1].identifier);
}

TEST(ActionExecutor, SpeakPostsSpeakTextOnTheMainQueue)
{
    Desk desk;
    QStringList heard;
    auto &center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver("SpeakText", [&](const Notification &n) {
        heard << n.userInfo.value("text").toString();
    });
    ActionExecutor(desk.automation).execute({{"type", "speak"}, {"text", "hello there"}});
    EXPECT_TRUE(heard.isEmpty()); // asynchronous
    drainMainQueue();
    center.removeObserver(token);
    EXPECT_EQ(heard, QStringList{"hello there"});
}

TEST(ActionExecutor, ElevatedTierPressesKeysWithModifiers)
{
    Desk desk;
    ActionExecutor elevated(desk.automation, ActionExecutor::SafetyTier::elevated);
    elevated.execute({{"type", "press_key"}, {"key", "S"}, {"modifiers", QStringList{"cmd", "shift", "hyper"}}});
    elevated.execute({{"type", "press_key"}, {"key", "return"}});
    elevated.execute({{"type", "run_script"}, {"script", "beep"}});
    // Each key waits as long after the one before as a paste's keys do (the paste queue).
    desk.clock.advance(1.0);
    EXPECT_EQ(desk.automation.calls(), (QStringList{"pressKey(0x73, 3)", "pressKey(0xff0d, 0)"}));
    EXPECT_TRUE(desk.logLines().contains("ERROR AppleScript error: scripts cannot run on this system"));
    EXPECT_EQ(ActionExecutor(desk.automation).currentTier(), ActionExecutor::SafetyTier::safe);
    EXPECT_EQ(ActionExecutor::safetyTierRawValue(ActionExecutor::SafetyTier::elevated), "elevated");
}

TEST(ActionExecutor, KeyTable)
{
    struct Case {
        const char *key;
        quint32 keysym;
    };
    for (const Case &c : {Case{"a", 0x61}, Case{"V", 0x76}, Case{"z", 0x7a}, Case{"0", 0x30}, Case{"9", 0x39},
                          Case{"return", 0xff0d}, Case{"Enter", 0xff0d}, Case{"tab", 0xff09}, Case{"space", 0x20},
                          Case{"delete", 0xff08}, Case{"esc", 0xff1b}, Case{"escape", 0xff1b}, Case{"up", 0xff52},
                          Case{"down", 0xff54}, Case{"left", 0xff51}, Case{"right", 0xff53}, Case{"f1", 0xffbe},
                          Case{"F8", 0xffc5}, Case{"f9", 0}, Case{"é", 0}, Case{"", 0}, Case{"home", 0}})
        EXPECT_EQ(ActionExecutor::keyCodeFor(c.key), c.keysym) << c.key;
}

TEST(ActionExecutor, AppNameMap)
{
    EXPECT_EQ(ActionExecutor::resolveAppName("VS Code"), "Visual Studio Code");
    EXPECT_EQ(ActionExecutor::resolveAppName("zoom"), "zoom.us");
    EXPECT_EQ(ActionExecutor::resolveAppName("iMessage"), "Messages");
    EXPECT_EQ(ActionExecutor::resolveAppName("Gedit"), "Gedit");
}

} // namespace

namespace {

// The agent's type_text on a desktop of fakes: the editor is in front, its field takes a paste.
class TypeTextTest : public TypingFixture {
protected:
    FakeSystemAutomation automation;

    // Runs the action to its answer in virtual time; eachStep sees the seconds gone by.
    AutomationResult type(const QString &text, const std::function<void(double)> &eachStep = {})
    {
        ActionExecutor executor(automation, ax);
        std::optional<AutomationResult> result;
        executor.execute({{"type", "type_text"}, {"text", text}}, [&](const AutomationResult &r) { result = r; });
        double elapsed = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                if (result)
                    return true;
                if (eachStep)
                    eachStep(elapsed);
                clock.advance(0.005);
                elapsed += 0.005;
                return result.has_value();
            },
            60000));
        return result.value_or(AutomationResult::failure("no answer"));
    }
};

} // namespace

// Typed text goes in as an answer does: the user's clipboard comes back once the text is seen in
// the field, however long the application takes, and never while it may still be pasted; text
// that did not land stays on the clipboard and the answer says where it is.
TEST_F(TypeTextTest, TheUsersClipboardComesBackOnlyOnceTheTextLanded)
{
    struct Case {
        const char *name;
        std::function<void()> onPaste; // the application taking the paste; the default when empty
        std::function<void(FakeAccessibility::Element &)> arrange;
        bool ok;
        QString note;
        QString field;
        QString clipboardAfter;
    };
    const Case cases[] = {
        {"taken at once", {}, {}, true, "", "hello", "mine"},
        // A busy application takes the text seconds after the shortcut, long after half a second.
        {"taken 3 s late", [&] { Scheduler::shared().after(3.0, [&] { takePaste(); }); }, {}, true, "", "hello",
            "mine"},
        // The application read the clipboard and its field kept nothing.
        {"never taken", [&] { clipboard.readAs(ws.focusedWindow()); }, {}, false,
            "📋 Notes did not take the answer: it is on the clipboard (Ctrl+V)", "", "hello"},
        {"a field that cannot be read", {},
            [](FakeAccessibility::Element &e) {
                e.value.reset();
                e.editable = true;
            },
            true, "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)", "", "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        if (c.arrange)
            c.arrange(*editorField);
        ws.setFrontmost(editorPid);
        input.onPaste = c.onPaste ? c.onPaste : [this] { takePaste(); };
        clipboard.setText("mine");
        ax.clearCalls();
        const int pastesBefore = input.pasteCount();
        bool heldUntilSeen = true;
        const AutomationResult r = type("hello", [&](double) {
            // Once pasted, the text stays on the clipboard until the field shows it.
            if (input.pasteCount() > pastesBefore && editorField->value.value_or(QString()) != "hello")
                heldUntilSeen = heldUntilSeen && clipboard.text() == QStringLiteral("hello");
        });
        EXPECT_TRUE(heldUntilSeen);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.note, c.note);
        EXPECT_EQ(input.pasteCount() - pastesBefore, 1);
        EXPECT_EQ(editorField->value.value_or(QString()), c.field);
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        // The target was found and watched off the main thread.
        EXPECT_TRUE(ax.mainThreadCalls().isEmpty()) << ax.mainThreadCalls().join(", ").toStdString();
    }
}

// A terminal takes Ctrl+V as a control character: the agent's text goes in with the keys it pastes
// with, as an answer does.
TEST_F(TypeTextTest, ATerminalIsTypedIntoWithItsPasteKeys)
{
    ax.addWindow(otherPid, "shell");
    auto shell = ax.addFocusedText(otherPid, QStringLiteral("terminal"), "$ ", AXTextRange{2, 0});
    ws.setFrontmost(otherPid);
    clipboard.setText("mine");
    const QStringList before = input.events();
    const AutomationResult r = type("ls -l");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(input.events().mid(before.size()), QStringList{"terminal paste"});
    EXPECT_EQ(shell->value, "$ ls -l");
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "mine");
}

// Without the desktop's accessibility nothing is pasted blind.
TEST_F(TypeTextTest, WithoutAccessibilityNothingIsTyped)
{
    clipboard.setText("mine");
    std::optional<AutomationResult> result;
    ActionExecutor(automation).execute({{"type", "type_text"}, {"text", "hello"}},
        [&](const AutomationResult &r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(input.pasteCount(), 0);
    EXPECT_EQ(clipboard.text(), "mine");
}

// An answer's paste is still on its way into an application that takes its paste a second late
// when the agent types text into the same field: the text waits its turn, so each paste key reads
// its own text, both land once and in order, and the user's clipboard comes back.
TEST_F(TypeTextTest, TypedTextWaitsForAnAnswersPasteInFlight)
{
    PasteQueue pastes;
    ws.setFrontmost(editorPid);
    input.onPaste = [this] { Scheduler::shared().after(1.0, [this] { takePaste(); }); };
    clipboard.setText("mine");
    GrowingText answer;
    answer.append(QStringLiteral("ANSWER-A "));
    std::optional<DeferredPaste::Outcome> answered;
    pastes.paste(answer, captureEditor(), nullptr, [&](const DeferredPaste::Outcome &o) { answered = o; });
    ActionExecutor executor(automation, ax, pastes);
    std::optional<AutomationResult> typed;
    executor.execute({{"type", "type_text"}, {"text", "TYPED-B"}}, [&](const AutomationResult &r) { typed = r; });
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advance(0.005);
            return answered && typed;
        },
        60000));
    ASSERT_TRUE(answered && typed);
    EXPECT_EQ(answered->landing, DeferredPaste::Landing::landed);
    EXPECT_TRUE(typed->ok) << typed->error.toStdString();
    EXPECT_EQ(editorField->value, "ANSWER-A TYPED-B");
    EXPECT_EQ(input.pasteCount(), 2);
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "mine");
}

// Three texts typed by one reply whose first target is found last (its application answers the
// capture slowly): each takes its place among the pastes as it came, so they land in the order of
// the reply, not in the order their captures ended.
TEST_F(TypeTextTest, TypedTextsGoInInTheOrderTheyCame)
{
    PasteQueue pastes;
    ws.setFrontmost(editorPid);
    clipboard.setText("mine");
    Gate slowCapture;
    std::atomic<bool> held{false};
    ax.beforeFocusRead = [&] {
        if (!held.exchange(true))
            slowCapture.wait(std::chrono::seconds(20));
    };
    ActionExecutor executor(automation, ax, pastes);
    QList<AutomationResult> typed;
    auto answer = [&](const AutomationResult &r) { typed << r; };
    executor.execute({{"type", "type_text"}, {"text", "T1 "}}, answer);
    ASSERT_TRUE(pollUntil([&] { return held.load(); }));
    executor.execute({{"type", "type_text"}, {"text", "T2 "}}, answer);
    executor.execute({{"type", "type_text"}, {"text", "T3 "}}, answer);
    // The later captures end while the first is still held, and the main loop runs meanwhile.
    QElapsedTimer spent;
    spent.start();
    waitUntil([&] {
        clock.advance(0.005);
        return spent.elapsed() > 500;
    });
    slowCapture.open();
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advance(0.005);
            return typed.size() == 3;
        },
        60000));
    EXPECT_EQ(editorField->value, "T1 T2 T3 ");
    for (const AutomationResult &r : typed)
        EXPECT_TRUE(r.ok) << r.error.toStdString();
    ax.beforeFocusRead = nullptr;
}

// The clipboard action answers once its text is on the clipboard, not while it waits for a paste
// in front of it; a key the agent presses waits for the paste keys in front of it as well, so a
// Ctrl+V it sends reads no other job's text.
TEST_F(TypeTextTest, ClipboardAndKeyActionsAnswerOnceTheirTurnHasRun)
{
    PasteQueue pastes;
    clipboard.setText("mine");
    // Paste keys just sent: the queue is held while the application reads the clipboard.
    pastes.pressPasteKeys(SyntheticInput::PasteKeys::standard, 1000);
    ActionExecutor executor(automation, ax, pastes, ActionExecutor::SafetyTier::elevated);
    std::optional<AutomationResult> copied;
    std::optional<AutomationResult> pressed;
    executor.execute({{"type", "clipboard"}, {"text", "COPIED"}}, [&](const AutomationResult &r) { copied = r; });
    executor.execute({{"type", "press_key"}, {"key", "v"}, {"modifiers", QStringList{"ctrl"}}},
        [&](const AutomationResult &r) { pressed = r; });
    EXPECT_FALSE(copied.has_value());
    EXPECT_FALSE(pressed.has_value());
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_TRUE(automation.calls().isEmpty()) << automation.calls().join(", ").toStdString();
    clock.advance(1.0);
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(copied->ok);
    EXPECT_EQ(clipboard.text(), "COPIED");
    ASSERT_TRUE(pressed.has_value());
    EXPECT_TRUE(pressed->ok);
    EXPECT_EQ(automation.calls(), QStringList{"pressKey(0x76, 2)"});
    // The next job waits while the application reads the clipboard after the key.
    std::optional<bool> after;
    pastes.leaveOnClipboard("LATER", [&](bool placed) { after = placed; });
    EXPECT_FALSE(after.has_value());
    clock.advance(DeferredPaste::pasteWaitMs(0) / 1000.0);
    EXPECT_EQ(after, std::optional<bool>(true));
    // A queue that stopped answers the copy as not done.
    pastes.stop();
    executor.execute({{"type", "clipboard"}, {"text", "DROPPED"}}, [&](const AutomationResult &r) { copied = r; });
    EXPECT_FALSE(copied->ok);
    EXPECT_EQ(clipboard.text(), "LATER");
}
