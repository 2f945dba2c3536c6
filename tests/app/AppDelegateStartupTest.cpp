/*
 * Drives an AppDelegate from launch to quit through a harness that records what the delegate asks
 * for: requests as strings in h.calls, lines in the status texts and status jobs. A test sets the
 * harness's conditions first (permissions, key, stored settings, sound server) and launches after,
 * because the launch acts on them. Later events are fed in by hand: key presses, handler calls,
 * posted notifications, steps of h.clock. drainMainQueue then lets queued work run before the
 * results are compared. The notification centre and the web view maker outlive a single harness,
 * so a test that registers its own observer or maker takes it out again before it ends.
 */
#include "AppHarness.h"

#include "app/LoadingOverlayView.h"
#include "app/WebEngineWarmup.h"
#include "calls/IncomingCall.h"
#include "mainwindow/pages/CallsPage.h"
#include "design/DesignColors.h"
#include "platform/WebViewFactory.h"
#include "support/FakeWebView.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

// Each row gets a fresh harness, so nothing stored for one row reaches the next. Setup is skipped
// only when it was completed on this machine, accessibility and docker are there, the microphone
// is there or the sound server gave a reason for its absence, and there is either a key or the
// local model switched on.
TEST(AppDelegateStartup, SetupGateShowsSetupWhenAnyPartFails)
{
    struct Case {
        const char *name;
        bool completed, machineMatch, trusted, microphone, docker;
        QString key;
        QVariant useLocal; // invalid: not stored
        bool needsSetup;
        // Empty by default, so the rows that leave it out run with a sound server that answers.
        QString soundServerProblem{};
    };
    // The first row passes the gate and the others are read against it. The local model counts as
    // on only when a real boolean true is stored: the text "true" is not converted, so without a
    // key that row still needs setup. A silent sound server excuses the missing microphone but not
    // a setup that was never completed, as the last row shows.
    const Case cases[] = {
        {"everything in place", true, true, true, true, true, "key", {}, false},
        {"setup never completed", false, true, true, true, true, "key", {}, true},
        {"completed on another machine", true, false, true, true, true, "key", {}, true},
        {"no accessibility", true, true, false, true, true, "key", {}, true},
        {"no microphone", true, true, true, false, true, "key", {}, true},
        {"key but no docker", true, true, true, true, false, "key", {}, true},
        {"local model, no key", true, true, true, true, true, "", true, false},
        {"no key, local model off", true, true, true, true, true, "", false, true},
        {"no key, local model stored as text", true, true, true, true, true, "", QString("true"), true},
        // A server that does not answer says nothing of the microphone: a failure, not a setup step.
        {"no sound server", true, true, true, false, true, "key", {}, false, "The sound server is not available (Connection refused)."},
        {"no sound server, setup never completed", false, true, true, false, true, "key", {}, true,
         "The sound server is not available (Connection refused)."},
    };
    for (const Case &c : cases) {
        AppHarness h;
        if (c.completed)
            h.recordSetupDone();
        h.machineMatch = c.machineMatch;
        h.trusted = c.trusted;
        h.microphone = c.microphone;
        h.docker = c.docker;
        h.apiKey = c.key;
        h.launch.soundServerProblem = c.soundServerProblem;
        // A stored false and nothing stored are different cases, so validity is tested here and
        // not the value.
        if (c.useLocal.isValid())
            h.defaults.set("pref_useLocalLLM", c.useLocal);
        h.launchApp();
        // The gate has two exclusive outcomes: either the setup window is up with the main window
        // hidden and no service or key tap started, or the services and the tap are running and
        // the setup window was never asked for.
        EXPECT_EQ(h.app->needsSetup(), c.needsSetup) << c.name;
        EXPECT_EQ(h.count("showSetupWindow"), c.needsSetup ? 1 : 0) << c.name;
        EXPECT_EQ(h.count("hideMainWindow"), c.needsSetup ? 1 : 0) << c.name;
        EXPECT_EQ(h.count("startContainer"), c.needsSetup ? 0 : 1) << c.name;
        EXPECT_EQ(h.count("startPresence"), c.needsSetup ? 0 : 1) << c.name;
        EXPECT_EQ(h.keyTap.isInstalled(), !c.needsSetup) << c.name;
        // The menu-bar item exists either way.
        ASSERT_NE(h.app->statusItem(), nullptr) << c.name;
    }
}

namespace {
// The sound server is back: a recording or the next check finds it, and its watch and line go.
// neverReadyBefore: "Ready" was not shown before the server came back.
void findSoundServerBack(AppHarness &h, bool byRecording, bool neverReadyBefore)
{
    // The asserts here end only this helper, not the test, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    if (byRecording) {
        h.keyTap.press();
        // The recording is waited for, not expected at once after the press; releasing the key
        // before it has begun would test something else.
        ASSERT_TRUE(waitUntil([&] { return h.app->isRecording; }));
        EXPECT_TRUE(h.statusTexts().contains("🔴 Recording..."));
        // Checked only where the launch itself found no server. After a launch that reached
        // "Ready" the text is already among the status texts, and the check would fail for no
        // reason.
        if (neverReadyBefore) {
            EXPECT_FALSE(h.statusTexts().contains(AppDelegate::readyText()));
        }
        h.keyTap.release();
        drainMainQueue();
    } else {
        // No key is pressed on this road: one full interval makes the watch's next check due, and
        // that check alone has to bring "Ready" back.
        h.clock.advance(SoundServerWatch::checkInterval);
        drainMainQueue();
        EXPECT_EQ(h.statusTexts().last(), AppDelegate::readyText());
    }
    EXPECT_FALSE(h.windows.statusJobs.contains(SoundServerWatch::job));
    EXPECT_FALSE(h.app->soundServerWatch().isWatching());
}
} // namespace

// The missing server is shown as a status job, which stays under its own name until it is ended,
// and both ways of finding the server back must end it. The microphone is reported missing too, as
// in the gate's "no sound server" row, and setup must still not open.
TEST(AppDelegateStartup, ASoundServerMissingAtLaunchStaysOnTheStatusLineUntilItIsBack)
{
    const QString refused = QStringLiteral("The sound server is not available (Connection refused).");
    for (const bool byRecording : {false, true}) {
        SCOPED_TRACE(byRecording ? "found back by a recording" : "found back by a check");
        AppHarness h;
        h.microphone = false;
        h.launch.soundServerProblem = refused;
        h.launchReady();
        EXPECT_EQ(h.count("showSetupWindow"), 0);
        EXPECT_EQ(h.windows.statusJobs.value(SoundServerWatch::job), "⚠️ " + refused);
        EXPECT_TRUE(h.app->soundServerWatch().isWatching());

        // Asked again every two seconds while it does not answer, without writing the line again.
        h.launch.soundServerProblem = QStringLiteral("The sound server is not available (Timeout).");
        h.clock.advance(SoundServerWatch::checkInterval);
        drainMainQueue();
        // The count is 1 after the first interval, so the look made at launch is not among these
        // checks.
        EXPECT_EQ(h.launch.soundServerChecks, 1);
        EXPECT_EQ(h.windows.statusJobs.value(SoundServerWatch::job), QStringLiteral("⚠️ The sound server is not available (Timeout)."));
        h.clock.advance(SoundServerWatch::checkInterval);
        drainMainQueue();
        // Of the two checks, the first met a new reason (Timeout in place of Connection refused)
        // and the second met the same one again, so a single write is expected for both.
        EXPECT_EQ(h.launch.soundServerChecks, 2);
        // Written again only when the reason changed.
        EXPECT_EQ(h.count("beginStatusJob:" + SoundServerWatch::job), 1);

        h.launch.soundServerProblem.clear();
        ASSERT_NO_FATAL_FAILURE(findSoundServerBack(h, byRecording, true));
        // Nothing more is asked.
        const int checks = h.launch.soundServerChecks;
        // Ten intervals would bring ten more checks if the watch were still running.
        h.clock.advance(10 * SoundServerWatch::checkInterval);
        drainMainQueue();
        EXPECT_EQ(h.launch.soundServerChecks, checks);
    }

    // A server that answers at launch is not watched.
    AppHarness h;
    // The harness reports no sound server problem unless told to, so this launch has nothing to
    // watch: no job, and no check even after ten intervals.
    h.launchReady();
    EXPECT_TRUE(h.windows.statusJobs.isEmpty());
    h.clock.advance(10 * SoundServerWatch::checkInterval);
    EXPECT_EQ(h.launch.soundServerChecks, 0);
}

// A recording that cannot start because the sound server went away after launch: its failure
// stays on the status line while the server is away and goes when it is back ("Ready" again), by
// a check or by the next recording. Any other failure is told once and not watched.
TEST(AppDelegateStartup, ARecordingFailedForTheSoundServerGoesWhenTheServerIsBack)
{
    const QString refused = QStringLiteral("The sound server is not available (Connection refused).");
    const QString failed = QStringLiteral("❌ Recording failed: ") + refused;
    for (const bool byRecording : {false, true}) {
        SCOPED_TRACE(byRecording ? "found back by a recording" : "found back by a check");
        AppHarness h;
        h.launchReady();
        // Two settings are needed: recorderError makes the recording fail, and soundServerProblem
        // is what the watch's own checks will find afterwards.
        h.recorderError = refused;
        h.launch.soundServerProblem = refused;
        h.keyTap.press();
        drainMainQueue();
        h.keyTap.release();
        drainMainQueue();
        // The job carries the recording's failure text, not the "⚠️" line a launch without a
        // server shows, and the check below that finds the same reason must not replace it.
        EXPECT_EQ(h.windows.statusJobs.value(SoundServerWatch::job), failed);
        EXPECT_TRUE(h.app->soundServerWatch().isWatching());

        // Still away: the line stays as it is.
        h.clock.advance(SoundServerWatch::checkInterval);
        drainMainQueue();
        EXPECT_EQ(h.launch.soundServerChecks, 1);
        EXPECT_EQ(h.windows.statusJobs.value(SoundServerWatch::job), failed);

        // Both are cleared because either road may follow: the check needs the server to answer,
        // the recording needs the recorder to start.
        h.launch.soundServerProblem.clear();
        h.recorderError.clear();
        // false, since this launch had the server and "Ready" was shown before the failure.
        ASSERT_NO_FATAL_FAILURE(findSoundServerBack(h, byRecording, false));
    }

    AppHarness h;
    h.launchReady();
    // A reason that does not come from the sound server goes out as an ordinary status text. Kept
    // as a job it would stay on the line with no watch to take it away.
    h.recorderError = QStringLiteral("device busy");
    h.keyTap.press();
    drainMainQueue();
    h.keyTap.release();
    drainMainQueue();
    EXPECT_EQ(h.statusTexts().last(), QStringLiteral("❌ Recording failed: device busy"));
    EXPECT_TRUE(h.windows.statusJobs.isEmpty());
    EXPECT_FALSE(h.app->soundServerWatch().isWatching());
}

// The launch must have set the voice side's failure handler. The test calls it directly, so no
// answer has to be spoken, and the reason must come through word for word in the error colour.
TEST(AppDelegateStartup, ASpokenAnswerThatCannotBePlayedSaysWhyOnTheStatusLine)
{
    AppHarness h;
    h.launchReady();
    ASSERT_TRUE(h.voice.onSpokenAnswerFailed);
    h.voice.onSpokenAnswerFailed(QStringLiteral("The sound server is not available (Connection refused)."));
    ASSERT_FALSE(h.statuses.isEmpty());
    EXPECT_EQ(h.statusTexts().last(), "❌ Spoken answer not played: The sound server is not available (Connection refused).");
    EXPECT_EQ(h.statuses.last().second, DesignColors::red());
}

// Checked in two halves: what has happened when applicationDidFinishLaunching returns, and the
// order of the services once the launch has run through.
TEST(AppDelegateStartup, FirstWindowComesBeforeAnythingThatWaits)
{
    struct Case {
        const char *name;
        bool recorded;
        QString firstWindow;
    };
    for (const Case &c : {Case{"prepared profile", true, "showMainWindow"}, Case{"fresh profile", false, "showSetupWindow"}}) {
        AppHarness h;
        if (c.recorded)
            h.recordSetupDone();
        // Only the delegate's own launch method is called, without launchApp and without draining
        // the queue, so whatever it put off has not run yet when the checks below look.
        h.make().applicationDidFinishLaunching();
        // Before the event loop turns: the first window is up, the gate's probes are asked for,
        // nothing that waits has started.
        EXPECT_TRUE(h.calls.contains(c.firstWindow)) << c.name;
        EXPECT_EQ(h.launch.keyReads, 1) << c.name;
        for (const char *waits : {"prepareAudioEngine", "startContainer", "startPresence"})
            EXPECT_EQ(h.count(waits), 0) << c.name << " " << waits;
        EXPECT_FALSE(h.keyTap.isInstalled()) << c.name;
        EXPECT_EQ(h.notifications.setCategoriesCalls, 0) << c.name;
    }

    // Past the gate the services start in their order.
    AppHarness h;
    h.recordSetupDone();
    h.launchApp();
    QStringList order;
    // Other calls are left out so that only the order of these four counts. section cuts the
    // argument off, so "prewarm:" with whatever follows becomes plain "prewarm" and the list can
    // be compared exactly.
    for (const QString &call : h.calls)
        if (call == "prepareAudioEngine" || call == "startContainer" || call.startsWith("prewarm:")
            || call == "startPresence")
            order << call.section(':', 0, 0);
    EXPECT_EQ(order, (QStringList{"prepareAudioEngine", "startContainer", "prewarm", "startPresence"}));
    EXPECT_TRUE(h.keyTap.isInstalled());
    EXPECT_EQ(h.notifications.setCategoriesCalls, 1);
}

// The first launch has no setup recorded and stops at the gate. A second delegate on the same
// harness then completes setup, and completing it once more must change nothing.
TEST(AppDelegateStartup, CompletingSetupRecordsItBeforeServicesStartAndOnlyOnce)
{
    AppHarness h;
    h.launchApp();
    ASSERT_EQ(h.count("startContainer"), 0);
    // The checks sit inside the container's start because afterwards it could no longer be told
    // whether the record was written before or after it.
    h.local.onStartContainer = [&] {
        // Written before the services start.
        EXPECT_TRUE(h.defaults.boolForKey("vesk_setup_completed"));
        EXPECT_EQ(h.defaults.stringForKey("vesk_setup_machine_id"), "machine-1");
    };
    h.app.reset();
    h.launchApp();
    h.completeSetup();
    EXPECT_EQ(h.count("startContainer"), 1);

    // Completing setup again (from the menu) adds no second overlay, tap or observer set.
    const int overlays = int(h.mainContent.findChildren<LoadingOverlayView *>().size());
    // Taken after the first completion, as the level the second one must leave unchanged.
    const int installs = h.keyTap.installCalls;
    const int observers = NotificationCenter::defaultCenter().observerCount("BackgroundResearchStarted");
    h.completeSetup();
    EXPECT_EQ(h.count("startContainer"), 1);
    EXPECT_EQ(h.count("startPresence"), 1);
    EXPECT_EQ(int(h.mainContent.findChildren<LoadingOverlayView *>().size()), overlays);
    EXPECT_EQ(h.keyTap.installCalls, installs);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount("BackgroundResearchStarted"), observers);
    EXPECT_EQ(h.notifications.setCategoriesCalls, 1);

    // A doubled observer set would also show here: one post would be followed twice.
    NotificationCenter::defaultCenter().post("BackgroundResearchStarted", {{"research_id", "r-1"}});
    EXPECT_EQ(h.count("followResearch:r-1"), 1);
}

// Accessibility is looked at on each start and not remembered from the first: the same delegate is
// started twice, and only the second start finds it granted. The first start still puts up the
// overlay with its starting text, so a missing permission does not stop the rest.
TEST(AppDelegateStartup, StartWithoutAccessibilityInstallsNoTapUntilAStartWithIt)
{
    AppHarness h;
    h.recordSetupDone();
    h.make();
    h.trusted = false;
    h.startAndSettle();
    EXPECT_FALSE(h.keyTap.isInstalled());
    ASSERT_TRUE(h.app->loadingOverlay());
    EXPECT_EQ(h.app->loadingOverlay()->statusLabel()->text(), "Starting Quovell Intelligence...");
    h.trusted = true;
    h.startAndSettle();
    EXPECT_TRUE(h.keyTap.isInstalled());
}

TEST(AppDelegateStartup, TapFailureSaysSoOnTheStatusLine)
{
    AppHarness h;
    // Set before the launch, which is when the tap is installed. Setup is recorded too, because at
    // the gate the tap would not be tried at all.
    h.keyTap.failInstall = true;
    h.recordSetupDone();
    h.launchApp();
    EXPECT_TRUE(h.statusTexts().contains("❌ Failed to setup key monitoring"));
    EXPECT_FALSE(h.keyTap.isInstalled());
}

// The window shown at launch is not brought to the front again once the gate's probes answer: the
// user may be typing in another window by then.
TEST(AppDelegateStartup, ALaunchPastTheGateShowsTheMainWindowOnce)
{
    AppHarness h;
    h.recordSetupDone();
    h.launchApp();
    // The container's state and the warm-up's result are handed in by the test. With both in, the
    // app is ready, and the count below covers the whole launch, so a second showing at any step
    // would make it 2.
    h.containerHandler(DockerASRStatus::running);
    h.warmups.takeLast()(true);
    drainMainQueue();
    EXPECT_TRUE(h.app->isAppReady());
    EXPECT_EQ(h.count("showMainWindow"), 1);
}

// launchReady leaves h.calls empty, so the counts are those of the termination alone. The same
// holds for showMainWindow at the end: its single call comes from the reopen request, not from the
// launch.
TEST(AppDelegateStartup, TerminationStopsTypingEndsTheCallAndStopsPresenceTapAndContainer)
{
    AppHarness h;
    AppDelegate &app = h.launchReady();
    app.applicationWillTerminate();
    EXPECT_EQ(h.count("stopTyping"), 1); // nothing more goes into other applications
    EXPECT_EQ(h.count("endCallInProgress"), 1);
    EXPECT_EQ(h.count("stopPresence"), 1);
    // The tap is asked whether it is enabled, not whether it is installed: what matters is that it
    // no longer takes keys.
    EXPECT_FALSE(h.keyTap.isEnabled());
    EXPECT_EQ(h.count("stopContainer"), 1);
    EXPECT_TRUE(app.applicationShouldHandleReopen());
    EXPECT_EQ(h.count("showMainWindow"), 1);
}

// Quit in the tray menu: the termination runs while the event loop still serves the clipboard, and
// the loop ends only once the voice road says the pastes have given the user's copy back; the loop's
// end does not run the termination again.
TEST(AppDelegateStartup, QuitEndsTheLoopOnlyOnceThePastesGaveTheClipboardBack)
{
    AppHarness h;
    h.launchReady();
    h.calls.clear();
    QAction *quit = nullptr;
    for (QAction *a : h.app->statusMenu()->actions())
        if (a->text() == "Quit")
            quit = a;
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(h.count("stopTyping"), 1);
    EXPECT_EQ(h.count("stopPresence"), 1);
    EXPECT_EQ(h.count("stopContainer"), 1);
    EXPECT_EQ(h.count("quit"), 0) << "the loop ended before the user's copy was back";
    // The voice side was handed a function to call when its pastes have settled. The test holds it
    // back to see that the loop goes on, then calls it in place of the real event, and only that
    // call may bring "quit".
    ASSERT_TRUE(h.voice.typingSettled);
    h.voice.typingSettled();
    EXPECT_EQ(h.count("quit"), 1);
    // Stands for the end of the loop calling the termination a second time. The counts stay at 1,
    // so the first run is remembered.
    h.app->applicationWillTerminate();
    EXPECT_EQ(h.count("stopTyping"), 1);
    EXPECT_EQ(h.count("stopContainer"), 1);
}

TEST(AppDelegateStartup, MenuBarItemOffersItsThreeEntries)
{
    AppHarness h;
    h.launchApp(); // setup needed: the item is there all the same
    QMenu *menu = h.app->statusMenu();
    ASSERT_NE(menu, nullptr);
    // What a menu shows: a single & marks a mnemonic and is dropped, && shows as &.
    auto shown = [](const QString &text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // On "&&" the first sign is stepped over and the second is added, so "Setup &&
            // Permissions..." is shown as "Setup & Permissions...". A lone "&" in front of a
            // letter is dropped the same way. The length check keeps a "&" at the very end as it
            // is, with no read past the text.
            if (text[i] == '&' && i + 1 < text.size())
                ++i;
            out += text[i];
        }
        return out;
    };
    QStringList titles;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            titles << shown(a->text());
    EXPECT_EQ(titles, (QStringList{"🎤", "Show Window", "Setup & Permissions...", "Quit"}));
    EXPECT_FALSE(menu->actions().first()->isEnabled()) << "the header row is not an item to click";
    EXPECT_EQ(h.app->statusItem()->property("symbolName").toString(), "mic.fill");
    EXPECT_EQ(h.app->statusItem()->toolTip(), "Quovell");
    h.calls.clear();
    // Only the two entries that open a window are triggered; Quit would start the termination. The
    // calls come in the menu's order, which the exact list below relies on.
    for (QAction *a : menu->actions())
        if (shown(a->text()) == "Show Window" || shown(a->text()) == "Setup & Permissions...")
            a->trigger();
    EXPECT_EQ(h.calls, (QStringList{"showMainWindow", "showSetupWindow"}));
}

TEST(AppDelegateStartup, BackgroundResearchIsFollowedByTheIdItCarries)
{
    AppHarness h;
    h.launchReady();
    NotificationCenter::defaultCenter().post("BackgroundResearchStarted", {{"research_id", "r-42"}});
    // A number would turn into the text "42" if it were simply converted. It must be ignored like
    // a missing id, so the type is checked, and only the first of the three posts is followed.
    NotificationCenter::defaultCenter().post("BackgroundResearchStarted", {{"research_id", 42}});
    NotificationCenter::defaultCenter().post("BackgroundResearchStarted", {});
    EXPECT_EQ(h.calls, (QStringList{"followResearch:r-42"}));
}

TEST(AppDelegateStartup, NotificationActionsAreRouted)
{
    AppHarness h;
    h.launchReady();
    ASSERT_EQ(h.notifications.categories.size(), 2);
    EXPECT_EQ(h.notifications.categories[0].identifier, "INCOMING_CALL");
    EXPECT_EQ(h.notifications.categories[0].actions[1].options, UserNotifications::ActionOption::destructive);
    EXPECT_EQ(h.notifications.categories[1].actions[1].identifier, "CALL_BACK");

    QList<QVariantMap> callBacks;
    // Call-back requests go out through the notification centre and not through h.calls, so they
    // are gathered separately and compared after the loop.
    const auto token = NotificationCenter::defaultCenter().addObserver("CallBackRequested",
        [&](const Notification &n) { callBacks << n.userInfo; });

    struct Case {
        QString action;
        QVariantMap userInfo;
        bool callCurrent;
        QStringList calls;
    };
    const QVariantMap posted{{"callerName", "Ann"}, {"roomName", "room-1"}, {"callerId", "u-2"}};
    const QVariantMap stale{{"callerName", "Ann"}, {"roomName", "room-0"}, {"callerId", "u-2"}};
    // Answering and declining act only when a call is coming in and the notification names its
    // room: with room-1 ringing, a notification for room-0 or one without a room does nothing.
    // Calling back needs no current call but does need a caller's name, so the row with empty data
    // gives no calls. An unknown action is ignored, while "default" just brings the app to the
    // front.
    const Case cases[] = {
        {"ANSWER_CALL", posted, true, {"dismissBanner", "answerCall:room-1", "tab:Calls", "video:video-token|room-1|Ann"}},
        {"ANSWER_CALL", posted, false, {}},
        {"ANSWER_CALL", stale, true, {}},
        {"ANSWER_CALL", {{"callerName", "Ann"}}, true, {}},
        {"DECLINE_CALL", posted, true, {"dismissBanner", "endCall:declined"}},
        {"DECLINE_CALL", posted, false, {}},
        {"DECLINE_CALL", stale, true, {}},
        {"VIEW_SUMMARY", {}, false, {"tab:Calls", "activate"}},
        {"CALL_BACK", {{"callerName", "Bob"}}, false, {"tab:Calls", "activate"}},
        {"CALL_BACK", {{"callerName", "Cy"}, {"callerId", "device_c"}}, false, {"tab:Calls", "activate"}},
        {"CALL_BACK", {{"callerName", "Di"}, {"callerId", 5}}, false, {"tab:Calls", "activate"}},
        {"CALL_BACK", {}, false, {}},
        {"default", {}, false, {"activate"}},
        {"SOMETHING_ELSE", {}, false, {}},
    };
    for (const Case &c : cases) {
        h.calls.clear();
        h.callServices.incomingCall = c.callCurrent ? std::optional<IncomingCall>(IncomingCall{"room-1", "u-2", "Ann"}) : std::nullopt;
        // The same category is passed for each row, the answer and decline rows included, so the
        // routing has to go by the action and the data it carries.
        h.notifications.respondTo({"n", "t", "b", "POST_CALL_SUMMARY", c.userInfo}, c.action);
        drainMainQueue();
        EXPECT_EQ(h.calls, c.calls) << c.action.toStdString();
    }
    // Three requests from four call-back rows: the one without a name sends none. For Di the
    // caller id is the number 5, not text, so it is left out and the request goes on with the name
    // alone.
    EXPECT_EQ(callBacks, (QList<QVariantMap>{{{"callerName", "Bob"}}, {{"callerName", "Cy"}, {"callerId", "device_c"}},
                             {{"callerName", "Di"}}}));
    // The observer writes into callBacks, a local list. Left registered, it would write into a
    // list that is gone at the next such post.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(AppDelegateStartup, IncomingCallBannerAndInCallPanel)
{
    AppHarness h;
    auto &calls = h.callServices;
    h.launchReady();

    // The call travels as the notification's object. An object of another type must set up no
    // banner, which shows in the answer handler staying unset.
    NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(QString("not a call")));
    EXPECT_FALSE(calls.onAnswer);
    const IncomingCall call{"room-9", "u-1", "Cleo"};
    NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(call));
    ASSERT_TRUE(calls.onAnswer && calls.onDecline && calls.onTimeout);
    EXPECT_EQ(calls.bannerCall, call);
    h.calls.clear();
    // The three ways a banner can end are run one after another on the same call, so the list
    // below shows them in this order: a reason for ending it twice, then the answer with its tab
    // and video.
    calls.onTimeout(call);
    calls.onDecline(call);
    calls.onAnswer(call);
    drainMainQueue();
    EXPECT_EQ(h.calls, (QStringList{"endCall:timeout", "endCall:declined", "answerCall:room-9", "tab:Calls",
                           "video:video-token|room-9|Cleo"}));

    h.calls.clear();
    NotificationCenter::defaultCenter().post("CallConnected", {{"roomName", "room-9"}, {"callerName", "Cleo"}});
    // The first connection finds no feedback running, so it opens the panel for Cleo and starts
    // it. This one finds it running: the panel is opened again, with an empty name since the post
    // carries none, and "startFeedback" is not repeated.
    calls.feedbackRunning = true;
    NotificationCenter::defaultCenter().post("CallConnected", {});
    NotificationCenter::defaultCenter().post("CallEnded", {{"reason", "hangup"}});
    EXPECT_EQ(h.calls, (QStringList{"panel:Cleo", "startFeedback", "panel:", "dismissPanel"}));
}

// The web engine waits for a call: nothing at start, at "Ready" or while idle after it; a call on
// its way (the banner rings, the Calls tab opens) starts it shortly after with a hidden view made as
// the call page's, which loads an empty page and goes once loaded; only once.
TEST(AppDelegateStartup, TheWebEngineStartsOnceACallIsOnItsWay)
{
    for (const QString &trigger : {CallNotifications::incomingCallReceived, CallsPage::shownNotification}) {
        SCOPED_TRACE(trigger.toStdString());
        // QPointer turns null when its view is deleted, which is how the test sees later that the
        // hidden view is gone without touching freed memory.
        QList<QPointer<FakeWebView>> made;
        WebViewFactory::setMaker(FakeWebView::maker(&made));
        {
            AppHarness h;
            h.recordSetupDone();
            h.launchApp();
            // Switched on before the app becomes ready, so that a warm-up wrongly tied to "Ready"
            // or to idle time would show in the first check.
            h.app->warmup().setWarmWebEngine(true);
            h.becomeReady();
            ASSERT_TRUE(h.app->isAppReady());
            h.clock.advance(60);
            drainMainQueue();
            EXPECT_TRUE(made.isEmpty()) << "no engine while no call is in sight";

            NotificationCenter::defaultCenter().post(trigger);
            drainMainQueue();
            EXPECT_TRUE(made.isEmpty()) << "not at once: the banner's or the tab's own animation first";
            h.clock.advance(WebEngineWarmup::startDelay);
            drainMainQueue();
            ASSERT_EQ(made.size(), 1);
            ASSERT_TRUE(made.first());
            // Media capture on and storage not persistent are the options expected of a view made
            // as the call page's.
            EXPECT_TRUE(made.first()->options().allowMediaCapture);
            EXPECT_FALSE(made.first()->options().persistentStorage);
            ASSERT_EQ(made.first()->loads().size(), 1);
            EXPECT_TRUE(h.app->warmup().webEngineWarmup().isWarming());

            made.first()->finishLoad(true);
            // Deferred deletions wait for an event loop to take them up, so they are sent by hand
            // here; otherwise the view could still be there when the pointer is checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(made.first().isNull()) << "the hidden view goes once loaded";
            EXPECT_FALSE(h.app->warmup().webEngineWarmup().isWarming());

            // Only once, whatever comes after.
            for (const QString &again : {CallNotifications::incomingCallReceived, CallsPage::shownNotification})
                NotificationCenter::defaultCenter().post(again);
            // Both triggers have been posted again, and ten start delays give a second warm-up
            // ample time to appear. The list keeps its entry for the deleted view, so the size
            // stays 1 and would be 2 with another one.
            h.clock.advance(10 * WebEngineWarmup::startDelay);
            drainMainQueue();
            EXPECT_EQ(made.size(), 1);
        }
        // The maker holds the address of made, which ends with this round of the loop, so it is
        // taken out after the harness is gone and before the list is.
        WebViewFactory::setMaker({});
    }
}
