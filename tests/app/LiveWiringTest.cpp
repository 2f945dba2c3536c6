// The application delegate on the live collaborators, over fake peers and fake desktop layers:
// each operation must reach the class that really does it.
#include "core/Dispatch.h"
#include "app/AppDelegate.h"
#include "app/LiveAppServices.h"
#include "app/VoiceRoad.h"

#include "calendar/CalendarEventBlockView.h"
#include "calendar/CalendarService.h"
#include "calendar/CalendarTimeGridView.h"
#include "calls/CallService.h"
#include "calls/IncomingCall.h"
#include "calls/IncomingCallWindow.h"
#include "calls/PresenceService.h"
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoService.h"
#include "calls/EmbeddedVideoCallView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/CalendarPage.h"
#include "mainwindow/pages/CallsPage.h"
#include "mainwindow/pages/HomePage.h"
#include "personalisation/Archetype.h"
#include "personalisation/ArchetypeService.h"
#include "platform/LibicalCalendarStore.h"
#include "platform/WebViewFactory.h"
#include "support/Gate.h"
#include "support/FakeAacWriter.h"
#include "support/FakeWebView.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/FakeKeyStore.h"
#include "support/FakeKeyTap.h"
#include "support/FakeLocalServices.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/FakeVoiceRoad.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWindowSystem.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"
#include "recording/AudioRecorder.h"
#include "voice/ContextCapture.h"
#include "voice/OverlayWindow.h"
#include "voice/StreamingRequestManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

class LiveWiringTest : public ::testing::Test {
protected:
    static constexpr qint64 editorPid = 100;

    UserDefaults defaults;
    FakeScheduler clock;
    FakeKeyStore keys;
    FakeUserNotifications notifications;
    FakeKeyTap keyTap;
    FakeAccessibility ax;
    FakeWindowSystem ws;
    FakeSyntheticInput input;
    FakeClipboard clipboard;
    FakeAudioDevices devices;
    FakeAudioInputs inputs;
    FakeBackend backend;
    FakeAccessibility::ElementPtr editorField;
    std::unique_ptr<OverlayWindow> overlay;
    std::unique_ptr<LiveAppServices> live;
    std::unique_ptr<AppDelegate> app;

    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        AudioRecorder::applyPreferences();
        ws.addApplication({editorPid, "org.example.Notes", "Notes"});
        ws.addWindow(editorPid, "Draft");
        ax.addWindow(editorPid, "Draft");
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        ws.setFrontmost(editorPid);
        overlay = std::make_unique<OverlayWindow>(OverlayWindow::RequestSource{});
        live = std::make_unique<LiveAppServices>(notifications, ax);
        app = std::make_unique<AppDelegate>(live->services(), &keyTap, overlay.get());
    }

    // The delegate on the live voice road, made ready by a container warm-up that `local` answers,
    // the trigger key's tap set up; with the main window and its status line when asked for.
    MainWindowController *startOnTheLiveVoiceRoad(FakeLocalServices &local, bool withMainWindow)
    {
        const AppServices svc = live->services();
        app = std::make_unique<AppDelegate>(
            AppServices{svc.windows, svc.launch, local, svc.voice, svc.calls, svc.notifications}, &keyTap, overlay.get());
        MainWindowController *window = nullptr;
        if (withMainWindow) {
            svc.windows.setupMainWindow();
            window = &live->windows().mainWindow();
            if (!waitUntil([&] { return window->statusLabel != nullptr; })) {
                ADD_FAILURE() << "the main window has no status line";
                return nullptr;
            }
        }
        app->warmup().handleContainerStatus(DockerASRStatus::running);
        if (local.warmups.size() != 1) {
            ADD_FAILURE() << "warm-ups asked for: " << local.warmups.size();
            return window;
        }
        local.warmups.takeLast()(true);
        drainMainQueue();
        EXPECT_TRUE(app->isAppReady());
        app->setupGlobalEventTap();
        EXPECT_TRUE(keyTap.isInstalled());
        return window;
    }

    // The agent's request for the press in which this was said, once it came; empty after a while
    // without it (the home page asks the agent for its own things too).
    static QJsonObject voiceRequest(FakeAgent &agent, const QString &transcript)
    {
        QJsonObject request;
        waitUntil([&] {
            for (const auto &r : agent.streamRequests())
                if (r.json().value("transcript").toString() == transcript)
                    request = r.json();
            return !request.isEmpty();
        }, 10000);
        return request;
    }
    static QJsonObject appContextOf(const QJsonObject &request)
    {
        return QJsonDocument::fromJson(request.value("app_context").toString().toUtf8()).object();
    }

    // The main window on screen, presence started (the incoming-call poll's user set) and the
    // delegate listening to the call notifications.
    MainWindowController &openMainWindowListeningForCalls()
    {
        AppServices services = live->services();
        services.windows.setupMainWindow();
        MainWindowController &window = live->windows().mainWindow();
        EXPECT_TRUE(waitUntil([&] { return window.viewForTab("Home") != nullptr; }));
        services.windows.showMainWindow();
        services.local.startPresence();
        app->observeNotifications();
        return window;
    }

    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        Dispatch::waitForWaitingWork();
        app.reset();
        live.reset();
        UserDefaults::setStandard(nullptr);
    }
};

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(size_t(48000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
    return samples;
}

} // namespace

TEST_F(LiveWiringTest, CallBannerNotificationActionReachesTheDelegate)
{
    app->observeNotifications();
    ASSERT_EQ(notifications.categories.size(), 2);

    const IncomingCall call{"room-5", "u-1", "Dora"};
    NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(call));
    drainMainQueue();
    auto &banner = IncomingCallWindow::shared();
    ASSERT_EQ(banner.currentCall, std::optional<IncomingCall>(call));
    // The banner posted through the one notifications instance the delegate answers.
    ASSERT_FALSE(notifications.shown.isEmpty());
    EXPECT_EQ(notifications.shown.last().categoryIdentifier, "INCOMING_CALL");

    notifications.respond("DECLINE_CALL");
    drainMainQueue();
    EXPECT_FALSE(banner.pendingCall().has_value());
    clock.advance(IncomingCallWindow::fadeOutSeconds);
    EXPECT_FALSE(banner.currentCall.has_value());
}

TEST_F(LiveWiringTest, PollFindsCallsFromStartUpAndTheNotificationDeclineReachesTheBackend)
{
    app->observeNotifications();
    live->services().local.startPresence();
    auto &service = CallService::shared();
    EXPECT_EQ(service.currentUserId(), std::optional<QString>(DeviceIdManager::shared().deviceId()));
    EXPECT_TRUE(service.isPolling());

    backend.incomingCall("room-live-8", "u-3", "Eve");
    clock.advance(CallService::pollInterval);
    auto &banner = IncomingCallWindow::shared();
    ASSERT_TRUE(waitUntil([&] { return banner.pendingCall() && banner.pendingCall()->roomName == "room-live-8"; }));
    ASSERT_FALSE(notifications.shown.isEmpty());
    EXPECT_EQ(notifications.shown.last().userInfo.value("roomName"), "room-live-8");

    backend.callIncomingReply(FakeReply::json({{"hasIncoming", false}}));
    notifications.respond("DECLINE_CALL");
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
    EXPECT_EQ(backend.peer().lastRequest("/calls/end")->json().value("roomName"), "room-live-8");
    EXPECT_EQ(backend.peer().lastRequest("/calls/end")->json().value("reason"), "declined");
    EXPECT_EQ(notifications.removed.value(0), notifications.shown.last().identifier);
    EXPECT_EQ(service.callStatus(), CallStatus::idle);
    clock.advance(IncomingCallWindow::fadeOutSeconds);
    EXPECT_FALSE(banner.currentCall.has_value());
    live->services().local.stopPresence();
    drainMainQueue();
}

// A call answered with the banner's button runs on Home, the compact call on screen, whether the
// Calls tab was open at the time or never opened before.
TEST_F(LiveWiringTest, CallAnsweredFromTheBannerRunsOnHome)
{
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    auto writers = FakeAacWriter::install();
    for (const bool callsTabOpen : {false, true}) {
        SCOPED_TRACE(callsTabOpen ? "Calls tab open" : "Calls tab never opened");
        app.reset();
        live = std::make_unique<LiveAppServices>(notifications, ax);
        app = std::make_unique<AppDelegate>(live->services(), &keyTap, overlay.get());
        AppServices services = live->services();
        services.windows.setupMainWindow();
        MainWindowController &window = live->windows().mainWindow();
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Home") != nullptr; }));
        services.windows.showMainWindow();
        services.local.startPresence();
        if (callsTabOpen) {
            window.switchToView("Calls");
            clock.advance(0.2);
            ASSERT_TRUE(window.viewForTab("Calls")->isVisible());
        }
        app->observeNotifications();

        const IncomingCall call{callsTabOpen ? "room-open" : "room-new", "u-4", "Hal"};
        NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(call));
        drainMainQueue();
        auto &banner = IncomingCallWindow::shared();
        ASSERT_EQ(banner.pendingCall(), std::optional<IncomingCall>(call));
        ASSERT_EQ(banner.answerButton()->text(), QStringLiteral("✓ Answer"));
        QTest::mouseClick(banner.answerButton(), Qt::LeftButton);

        auto *home = window.page<HomePage>();
        ASSERT_TRUE(waitUntil([&] {
            return home->embeddedVideoCallView && home->embeddedVideoCallView->roomName == call.roomName;
        })) << "the answered call never reached Home";
        // Whatever the hand-over queued has run, and the last switch has settled.
        drainMainQueue();
        clock.advance(0.2);
        EXPECT_EQ(window.currentView, "Home");
        EXPECT_TRUE(home->isVisible());
        EXPECT_FALSE(window.page<CallsPage>()->isVisible());
        EXPECT_TRUE(home->embeddedVideoCallView->isVisible());

        // The call ends: its panel and its feedback loop stop, as the next tests expect.
        CallService::shared().endCall(QStringLiteral("hangup"));
        NotificationCenter::defaultCenter().post(CallNotifications::callEnded, {{"reason", "hangup"}});
        drainMainQueue();
        clock.advance(0.3);
        RellumoService::shared().reset();
        services.local.stopPresence();
        drainMainQueue();
        ASSERT_FALSE(InCallAssistPanel::shared().isActive());
    }
    app.reset();
    live.reset();
    drainMainQueue();
    FakeAacWriter::uninstall();
    WebViewFactory::setMaker({});
}

namespace {
// Title and subtitle of each row of the Home panel, as "title | subtitle".
QStringList panelRows(QWidget *panel)
{
    QStringList out;
    for (auto *row : panel->findChildren<QWidget *>("rich-content-row"))
        out << row->findChild<QLabel *>("rich-row-title")->toolTip() + " | "
                + row->findChild<QLabel *>("rich-row-subtitle")->toolTip();
    return out;
}
} // namespace

// Answering from the banner when the backend will not give the call's token: the banner goes, and
// Home, where the call would have run, says why until the user dismisses it.
TEST_F(LiveWiringTest, ACallThatCannotBeAnsweredFromTheBannerSaysWhyOnHome)
{
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    AppServices services = live->services();
    MainWindowController &window = openMainWindowListeningForCalls();
    backend.callTokenReply(FakeBackend::serverError("token signer offline"));

    const IncomingCall call{"room-refused", "u-5", "Ivy"};
    NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(call));
    drainMainQueue();
    auto &banner = IncomingCallWindow::shared();
    ASSERT_EQ(banner.pendingCall(), std::optional<IncomingCall>(call));
    QTest::mouseClick(banner.answerButton(), Qt::LeftButton);

    auto *home = window.page<HomePage>();
    const auto failurePanel = [&]() -> QWidget * {
        for (auto *title : home->findChildren<QLabel *>("dynamic-content-title"))
            if (title->text() == "Call Failed" && title->parentWidget()->isVisible())
                return title->parentWidget();
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return failurePanel() != nullptr;
    })) << "Home never said the call failed";
    clock.advance(0.3);
    drainMainQueue();
    EXPECT_EQ(window.currentView, "Home");
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(banner.pendingCall().has_value());
    EXPECT_EQ(backend.callRequests("token").size(), 1);
    EXPECT_EQ(panelRows(failurePanel()),
              (QStringList{"Couldn't answer the call from Ivy | HTTP 500: token signer offline",
                           "The call was not joined | Nothing was recorded"}));
    // No call view is left on Home, and the failure stays until the user dismisses it.
    EXPECT_FALSE(home->embeddedVideoCallView && home->embeddedVideoCallView->isVisible());
    clock.advance(5);
    drainMainQueue();
    ASSERT_TRUE(failurePanel());
    auto *dismiss = failurePanel()->findChild<QPushButton *>("call-panel-leave");
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    dismiss->click();
    clock.advance(0.5);
    drainMainQueue();
    // The failure goes; what Home shows then, if anything, is the notice of records kept.
    EXPECT_FALSE(failurePanel());
    services.local.stopPresence();
    drainMainQueue();
    WebViewFactory::setMaker({});
}

// Quitting during a connected call ends it as its end button does: the backend hears of the end
// of that room, so the other side is not left in it.
TEST_F(LiveWiringTest, QuittingDuringAConnectedCallEndsItsRoom)
{
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    auto writers = FakeAacWriter::install();
    backend.peer().route("POST", "/presence/offline", FakeReply::json({{"success", true}}));
    // Quitting stops the process's typing for good: here that of a voice road of the test's own,
    // so the shared one goes on typing for the tests after this one.
    QStringList voiceCalls;
    FakeVoiceRoad voice([&](const QString &call) { voiceCalls << call; });
    const AppServices svc = live->services();
    app = std::make_unique<AppDelegate>(
        AppServices{svc.windows, svc.launch, svc.local, voice, svc.calls, svc.notifications}, &keyTap, overlay.get());
    const auto dropApp = qScopeGuard([&] { app.reset(); }); // before the voice road it uses
    MainWindowController &window = openMainWindowListeningForCalls();

    const IncomingCall call{"room-quit", "u-6", "Jo"};
    NotificationCenter::defaultCenter().post("IncomingCallReceived", {}, QVariant::fromValue(call));
    drainMainQueue();
    QTest::mouseClick(IncomingCallWindow::shared().answerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return CallService::shared().callStatus() == CallStatus::connected; }));
    auto *home = window.page<HomePage>();
    ASSERT_TRUE(waitUntil([&] { return home->embeddedVideoCallView && home->embeddedVideoCallView->isVisible(); }));
    EXPECT_TRUE(backend.callRequests("end").isEmpty());

    app->applicationWillTerminate();
    EXPECT_EQ(voiceCalls.count("stopTyping"), 1);
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/presence/offline"));
    const QList<CapturedRequest> ends = backend.callRequests("end");
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().json().value("roomName"), "room-quit");
    EXPECT_EQ(ends.first().json().value("reason"), "ended");
    EXPECT_FALSE(CallService::shared().currentCall());
    drainMainQueue();
    clock.advance(CallService::settleDelay);
    drainMainQueue();
    RellumoService::shared().reset();
    app.reset();
    live.reset();
    drainMainQueue();
    FakeAacWriter::uninstall();
    WebViewFactory::setMaker({});
}

TEST_F(LiveWiringTest, BackgroundResearchReachesTheMainWindow)
{
    app->observeNotifications();
    NotificationCenter::defaultCenter().post("BackgroundResearchStarted", {{"research_id", "res-9"}});
    EXPECT_EQ(live->windows().mainWindow().activeResearchJobId, std::optional<QString>("res-9"));
}

TEST_F(LiveWiringTest, ConnectedCallShowsThePanelAndStartsFeedbackUntilTheCallEnds)
{
    app->observeNotifications();
    auto &panel = InCallAssistPanel::shared();
    ASSERT_FALSE(panel.isActive());
    ASSERT_FALSE(RellumoService::shared().isRunning());

    NotificationCenter::defaultCenter().post(CallNotifications::callConnected,
        {{"roomName", "room-7"}, {"callerName", "Ann"}});
    drainMainQueue();
    EXPECT_TRUE(panel.isActive());
    EXPECT_EQ(panel.callerName(), "Ann");
    EXPECT_TRUE(RellumoService::shared().isRunning());

    NotificationCenter::defaultCenter().post(CallNotifications::callEnded, {{"reason", "hangup"}});
    drainMainQueue();
    clock.advance(0.3);
    EXPECT_FALSE(panel.isActive());
}

TEST_F(LiveWiringTest, ConnectedCallStartsFeedbackOnTheCallsWordsAlone)
{
    app->observeNotifications();
    RellumoService &service = RellumoService::shared();
    service.reset(); // no loop left from an earlier call
    // What the Rellumo tab handed over in an earlier capture.
    service.updateTranscript("[YOU] words of an earlier capture");
    service.documentsPayload = QJsonArray{QJsonObject{{"id", "d"}, {"name", "d.txt"}, {"content", "x"}}};
    service.pinnedItems = QJsonArray{QJsonObject{{"id", "p"}, {"detail", "pinned"}}};

    NotificationCenter::defaultCenter().post(CallNotifications::callConnected,
        {{"roomName", "room-8"}, {"callerName", "Ann"}});
    drainMainQueue();
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.conversationTranscript().isEmpty());
    EXPECT_TRUE(service.documentsPayload.isEmpty());
    EXPECT_TRUE(service.pinnedItems.isEmpty());

    // A second connect while the loop runs leaves the call's words in place.
    service.appendTurn("Other", "Hello");
    NotificationCenter::defaultCenter().post(CallNotifications::callConnected,
        {{"roomName", "room-8"}, {"callerName", "Ann"}});
    drainMainQueue();
    EXPECT_EQ(service.conversationTranscript(), "[Other] Hello");

    NotificationCenter::defaultCenter().post(CallNotifications::callEnded, {{"reason", "hangup"}});
    drainMainQueue();
    service.reset();
    clock.advance(0.3);
}

// The program's one calendar service reads the desktop's calendar files, and the main window's
// pages get that service: an event written to the files shows on the Calendar tab.
TEST_F(LiveWiringTest, TheCalendarTabReadsTheDesktopCalendarFiles)
{
    ASSERT_TRUE(dynamic_cast<LibicalCalendarStore *>(&live->calendarStore()));
    const QString folder = LibicalCalendarStore::defaultRoot() + "/personal";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime start = clock.now().toUTC();
    QFile ics(folder + "/personal.ics");
    ASSERT_TRUE(ics.open(QIODevice::WriteOnly));
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1(); };
    ics.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:Personal\r\n"
              "BEGIN:VEVENT\r\nUID:dentist-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start)
              + "\r\nDTEND:" + stamp(start.addSecs(3600)) + "\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ics.close();
    live->calendar().hasCalendarAccess = true;

    live->services().windows.setupMainWindow();
    MainWindowController &window = live->windows().mainWindow();
    EXPECT_EQ(&window.calendar(), &live->calendar());
    window.switchToView("Calendar");
    auto *page = window.page<CalendarPage>();
    ASSERT_TRUE(page);
    page->calendarViewModeChanged(1);
    EXPECT_TRUE(waitUntil([&] {
        if (!page->calendarGridView)
            return false;
        for (auto *block : page->calendarGridView->findChildren<CalendarEventBlockView *>())
            if (block->event().title == "Dentist")
                return true;
        return false;
    })) << "the event in the desktop's calendar files never reached the Calendar tab";
    live->calendar().hasCalendarAccess = false;
    removeInsideTestHome(folder);
}

// The voice road's executors change the desktop through the program's one automation: the desktop's
// own settings program is run for a spoken command and for an agent's action.
TEST_F(LiveWiringTest, CommandsAndActionsReachTheDesktopSettingsProgram)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString record = bin.filePath("calls.txt");
    QFile script(bin.filePath("gsettings"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$*\" >> '" + record.toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    VoiceRoad &voice = live->services().voice;
    std::optional<bool> command, action;
    voice.executeCommand(QUuid(), "ACTION: DARK_MODE_ON", std::nullopt, [&](bool ok) { command = ok; });
    EXPECT_TRUE(waitUntil([&] { return command.has_value(); }));
    voice.executeAction({{"type", "dark_mode_off"}}, [&](bool ok, const QString &) { action = ok; });
    EXPECT_TRUE(waitUntil([&] { return action.has_value(); }));
    // A command of a request the user stopped changes nothing.
    const QUuid stopped = voice.createRequest(CursorContext::capture(ax));
    StreamingRequestManager::shared().cancelRequest(stopped);
    std::optional<bool> dropped;
    voice.executeCommand(stopped, "ACTION: DARK_MODE_ON", std::nullopt, [&](bool ok) { dropped = ok; });
    EXPECT_TRUE(waitUntil([&] { return dropped.has_value(); }));
    qputenv("PATH", oldPath);
    EXPECT_EQ(dropped, std::optional<bool>(false));

    EXPECT_EQ(command, std::optional<bool>(true));
    EXPECT_EQ(action, std::optional<bool>(true));
    QFile calls(record);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(calls.readAll()),
              "set org.gnome.desktop.interface color-scheme prefer-dark\n"
              "set org.gnome.desktop.interface color-scheme default\n");
}

TEST_F(LiveWiringTest, PresenceStartsWithAHeartbeatAndStopsOffline)
{
    backend.peer().route("POST", "/presence/heartbeat", FakeReply::json({{"success", true}}));
    backend.peer().route("POST", "/presence/offline", FakeReply::json({{"success", true}}));
    AppServices services = live->services();
    services.local.startPresence();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/presence/heartbeat"));
    const QString deviceId = DeviceIdManager::shared().deviceId();
    EXPECT_EQ(backend.peer().lastRequest("/presence/heartbeat")->json().value("deviceId").toString(), deviceId);
    EXPECT_TRUE(PresenceService::shared().isRunning());
    services.local.stopPresence();
    EXPECT_FALSE(PresenceService::shared().isRunning());
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/presence/offline"));
    EXPECT_EQ(backend.peer().lastRequest("/presence/offline")->json().value("deviceId").toString(), deviceId);
    // Only the incoming-call poll stays: it runs for the life of the process.
    EXPECT_TRUE(CallService::shared().isPolling());
    EXPECT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
}

// The accessibility the program was given is the one the voice road reads the field through (for
// the context and the caret) and types the answer into.
TEST_F(LiveWiringTest, PressRecordsCapturesTranscribesAndTypesIntoTheFrontField)
{
    editorField->value = "Dear Sam, ";
    editorField->selection = AXTextRange{10, 0};
    FakeSpeechService speech;
    FakeAgent agent;
    speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    agent.streamEvents({{{"mode", "dictation"}}, {{"chunk", "Hello "}}, {{"chunk", "there."}}});
    // The stored archetype reaches the request through the profile source the live services hand in.
    ArchetypeService::shared().clearCache();
    defaults.set("vesk_user_archetype", Archetype{"id", "Driver", "🎯", 0.9, {}, "Be brief."}.toJsonData());

    // The voice road is the live one; readiness comes from a warm-up answered by a fake.
    FakeLocalServices local;
    startOnTheLiveVoiceRoad(local, false);
    ASSERT_FALSE(HasFailure());
    keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return app->capturedContext.has_value(); }));
    // The recorder starts on its own queue and answers on the main queue.
    ASSERT_TRUE(waitUntil([&] { return app->isRecording; }));
    inputs.feed(tone(1.0));
    clock.advance(1.0);
    drainMainQueue();
    keyTap.release();
    drainMainQueue();

    // The recorder's PCM reached the speech service; the captured context reached the agent.
    ASSERT_TRUE(waitUntil([&] { return !speech.pcmRequests().isEmpty(); }, 10000));
    EXPECT_GT(FakeSpeechService::parts(speech.pcmRequests()[0]).value("file").body.size(), 16000);
    ASSERT_TRUE(waitUntil([&] { return !agent.streamRequests().isEmpty(); }, 10000));
    const QJsonObject appContext =
        QJsonDocument::fromJson(agent.streamRequests()[0].json().value("app_context").toString().toUtf8()).object();
    EXPECT_EQ(appContext.value("app_name").toString(), "Notes") << agent.streamRequests()[0].body.toStdString();
    EXPECT_EQ(appContext.value("surrounding_text").toString(), "Dear Sam, " + ContextCapture::cursorMarker);
    EXPECT_EQ(agent.streamRequests()[0].json().value("user_archetype_style"), QJsonValue("Be brief."));

    // The streaming request typed the answer at the caret of the field that was in front at the press.
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        return editorField->value.value_or(QString()) == "Dear Sam, Hello there.";
    }, 15000)) << editorField->value.value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        return StreamingRequestManager::shared().activeRequestCount() == 0;
    }, 15000));
}

// An application that does not answer the capture at all: the press's speech still goes, with the
// application and window the window system knows, past the capture's bound; the answer is pasted
// into that window and the press ends with a clear state.
TEST_F(LiveWiringTest, APressWhoseCaptureNeverAnswersIsSentWithItsWindowAndAnswered)
{
    Gate answering;
    ax.beforeFocusRead = [&] {
        if (!Dispatch::isMainThread())
            answering.wait();
    };
    // Whatever the outcome, the held capture ends before the test tears down.
    const std::shared_ptr<void> answerAtEnd(nullptr, [&](void *) { answering.open(); });
    input.onPaste = [&] { ax.pasteInto(editorPid, clipboard.text().value_or(QString())); };
    FakeSpeechService speech;
    FakeAgent agent;
    speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    agent.streamEvents({{{"mode", "dictation"}}, {{"chunk", "Hello "}}, {{"chunk", "there."}}});
    FakeLocalServices local;
    MainWindowController *const shown = startOnTheLiveVoiceRoad(local, true);
    ASSERT_TRUE(shown && !HasFailure());
    MainWindowController &window = *shown;
    keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return app->isRecording; }));
    inputs.feed(tone(1.0));
    clock.advance(1.0);
    drainMainQueue();
    keyTap.release();
    drainMainQueue();
    // The recorder's stop lands; the press waits for its capture.
    ASSERT_TRUE(waitUntil([&] { return window.statusLabel->text() == QStringLiteral("⏳ Processing..."); }))
        << window.statusLabel->text().toStdString();
    EXPECT_FALSE(app->capturedContext.has_value());
    clock.advance(3.0);
    drainMainQueue();

    ASSERT_TRUE(waitUntil([&] { return !speech.pcmRequests().isEmpty(); }, 10000));
    EXPECT_GT(FakeSpeechService::parts(speech.pcmRequests()[0]).value("file").body.size(), 16000);
    // The press's request (the home page asks the agent for its own things too).
    const QJsonObject request = voiceRequest(agent, "Say hello");
    ASSERT_FALSE(request.isEmpty());
    const QJsonObject appContext = appContextOf(request);
    EXPECT_EQ(appContext.value("app_name").toString(), "Notes") << QJsonDocument(request).toJson().toStdString();
    EXPECT_EQ(appContext.value("window_title").toString(), "Draft") << QJsonDocument(request).toJson().toStdString();
    // The application answers again: the answer lands in its field, through the paste.
    answering.open();
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        return editorField->value.value_or(QString()) == "Hello there.";
    }, 15000)) << editorField->value.value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        drainMainQueue();
        return StreamingRequestManager::shared().activeRequestCount() == 0
            && !window.statusLabel->text().startsWith(QStringLiteral("⏳"));
    }, 15000)) << window.statusLabel->text().toStdString();
    EXPECT_FALSE(window.statusLabel->text().startsWith(QStringLiteral("❌"))) << window.statusLabel->text().toStdString();
}

// The program brings another application's window forward (an earlier answer's paste) after the
// key went down and before the key event reached the main queue: the press is the editor's, its
// context names the editor's window and not the other's text, and its answer lands in the editor's
// field, not in the window brought forward.
TEST_F(LiveWiringTest, APressDuringTheRaiseOfAnotherWindowIsAnsweredWhereTheKeyWentDown)
{
    constexpr qint64 lettersPid = 400;
    ws.addApplication({lettersPid, "org.example.Letters", "Letters"});
    const quint64 letter = ws.addWindow(lettersPid, "Letter");
    ax.addWindow(lettersPid, "Letter");
    const auto letterField = ax.addFocusedText(lettersPid, AXRole::textArea, "Dear Ann,", AXTextRange{9, 0});
    ws.setFrontmost(editorPid);
    input.onPaste = [&] {
        if (const auto front = ws.frontmostApplication())
            ax.pasteInto(front->pid, clipboard.text().value_or(QString()));
    };
    FakeSpeechService speech;
    FakeAgent agent;
    speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    agent.streamEvents({{{"mode", "dictation"}}, {{"chunk", "Hello "}}, {{"chunk", "there."}}});
    FakeLocalServices local;
    startOnTheLiveVoiceRoad(local, false);
    ASSERT_FALSE(HasFailure());
    keyTap.press(ws.serverTime());
    ws.raiseWindow(letter);
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return app->capturedContext.has_value(); }));
    ASSERT_TRUE(app->capturedCursorContext);
    EXPECT_EQ(app->capturedCursorContext->processId, editorPid);
    EXPECT_EQ(app->capturedContext->appName, "Notes");
    ASSERT_TRUE(waitUntil([&] { return app->isRecording; }));
    inputs.feed(tone(1.0));
    clock.advance(1.0);
    drainMainQueue();
    keyTap.release(ws.serverTime());
    drainMainQueue();

    const QJsonObject request = voiceRequest(agent, "Say hello");
    ASSERT_FALSE(request.isEmpty());
    const QJsonObject appContext = appContextOf(request);
    EXPECT_EQ(appContext.value("app_name").toString(), "Notes") << QJsonDocument(request).toJson().toStdString();
    EXPECT_EQ(appContext.value("window_title").toString(), "Draft");
    EXPECT_FALSE(appContext.value("surrounding_text").toString().contains("Dear Ann"));
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        return editorField->value.value_or(QString()) == "Hello there.";
    }, 15000)) << editorField->value.value_or(QString()).toStdString();
    EXPECT_EQ(letterField->value, "Dear Ann,");
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.025);
        return StreamingRequestManager::shared().activeRequestCount() == 0;
    }, 15000));
}

// The input dies under a held key: the recorder's word reaches the main window's status line and
// the overlay at once; a spoken answer that cannot be played reaches the delegate's handler.
TEST_F(LiveWiringTest, SoundFailuresReachTheScreenThroughTheLiveVoiceRoad)
{
    FakeLocalServices local;
    MainWindowController *const shown = startOnTheLiveVoiceRoad(local, true);
    ASSERT_TRUE(shown && !HasFailure());
    MainWindowController &window = *shown;
    keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return app->isRecording && inputs.runningEngine(); }));
    const QString reason = QStringLiteral("The sound server is not available (Connection terminated).");
    ASSERT_TRUE(inputs.runningEngine()->loseSource(reason));
    drainMainQueue();
    EXPECT_EQ(window.statusLabel->text(), "⚠️ Audio input lost while recording: " + reason);
    EXPECT_EQ(overlay->statusLabel->text(), "Microphone lost");
    keyTap.release();
    drainMainQueue();

    QStringList failures;
    live->services().voice.setOnSpokenAnswerFailed([&](const QString &why) { failures << why; });
    {
        FakeAudioPlayer::Factory players;
        AudioPlayerService::shared().play("RIFF-answer");
        ASSERT_NE(players.current(), nullptr);
        players.current()->failPlayback(QStringLiteral("The sound server is not available (Connection refused)."));
        AudioPlayerService::shared().stopAndClear();
    }
    live->services().voice.setOnSpokenAnswerFailed({});
    EXPECT_EQ(failures, QStringList{"The sound server is not available (Connection refused)."});
}

// The launch checks ask the sound server off the main thread, and tell a server that does not
// answer from a missing microphone.
TEST_F(LiveWiringTest, TheLaunchChecksTellAMissingSoundServerFromAMissingMicrophone)
{
    const QString refused = QStringLiteral("The sound server is not available (Connection refused).");
    struct Case {
        const char *name;
        QString serverReason;
        bool input;
        bool microphone;
        QString problem;
    } cases[] = {
        {"all there", {}, true, true, {}},
        {"no microphone", {}, false, false, {}},
        {"no sound server", refused, true, false, refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devices.setServerUnavailable(c.serverReason);
        devices.setHasInputDevice(c.input);
        std::optional<SetupFacts> facts;
        live->services().launch.checkSetupFacts([&](const SetupFacts &f) { facts = f; });
        ASSERT_TRUE(waitUntil([&] { return facts.has_value(); }));
        EXPECT_EQ(facts->microphoneAuthorized, c.microphone);
        EXPECT_EQ(facts->soundServerProblem, c.problem);
        std::optional<QString> problem;
        live->services().launch.checkSoundServer([&](const QString &p) { problem = p; });
        ASSERT_TRUE(waitUntil([&] { return problem.has_value(); }));
        EXPECT_EQ(*problem, c.problem);
    }
    EXPECT_GE(devices.inputChecks(), 6);
    EXPECT_EQ(devices.mainThreadInputChecks(), 0);
}

// Whether the program may use accessibility is the given layer's answer.
TEST_F(LiveWiringTest, TheLaunchChecksAskTheGivenAccessibility)
{
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        ax.trusted = trusted;
        std::optional<bool> answer;
        live->services().launch.checkAccessibility([&](bool t) { answer = t; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer, std::optional<bool>(trusted));
    }
}

// The live voice road's clipboard writes and paste keys (the whole answer pasted by the result
// handler, the agent's clipboard action) take their turn in the program's one paste queue, behind
// whatever it is running: no paste key under way reads their text.
TEST_F(LiveWiringTest, TheVoiceRoadsClipboardWritesWaitForThePasteUnderWay)
{
    VoiceRoad &voice = live->services().voice;
    PasteQueue &pastes = StreamingRequestManager::shared().pasteQueue();
    ASSERT_FALSE(pastes.isStopped());
    clipboard.setText("mine");
    const int keysBefore = input.pasteCount();
    // Keys already sent: the queue is held while the application reads the clipboard.
    pastes.pressPasteKeys(SyntheticInput::PasteKeys::standard, 1000);
    voice.setClipboardText("ANSWER");
    voice.sendPasteKeystroke(SyntheticInput::PasteKeys::standard);
    std::optional<bool> copied;
    voice.executeAction({{"type", "clipboard"}, {"text", "COPIED"}}, [&](bool ok, const QString &) { copied = ok; });
    // A Copy button of the program's own pages, pressed meanwhile.
    Clipboard::copy("NOTE");
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_EQ(input.pasteCount() - keysBefore, 1);
    // The copy is not done before its text is on the clipboard.
    EXPECT_FALSE(copied.has_value());
    clock.advance(1.0);
    EXPECT_EQ(clipboard.text(), "ANSWER");
    EXPECT_EQ(input.pasteCount() - keysBefore, 2);
    EXPECT_FALSE(copied.has_value());
    clock.advance(DeferredPaste::pasteWaitMs(1000) / 1000.0);
    EXPECT_EQ(clipboard.text(), "NOTE");
    EXPECT_EQ(copied, std::optional<bool>(true));
    EXPECT_FALSE(pastes.isBusy());
}

// An action of a reply reaches the executor with its own request: the clipboard action marks the
// request, so its answer is not put on the clipboard over the copy, and once the request is
// stopped an action still to come does nothing.
TEST_F(LiveWiringTest, AReplysActionIsCarriedOutForItsOwnRequest)
{
    VoiceRoad &voice = live->services().voice;
    const QUuid id = voice.createRequest(CursorContext::capture(ax));
    const auto request = StreamingRequestManager::shared().getRequest(id);
    ASSERT_TRUE(request);
    std::optional<bool> copied;
    voice.executeReplyAction(id, {{"type", "clipboard"}, {"text", "COPIED"}}, [&](bool ok, const QString &) { copied = ok; });
    ASSERT_TRUE(waitUntil([&] { return copied.has_value(); }));
    EXPECT_EQ(copied, std::optional<bool>(true));
    EXPECT_TRUE(request->wasCopiedByAction());
    EXPECT_EQ(clipboard.text(), "COPIED");

    // The pill's Stop reaches the program through the road, and the road says the request is stopped.
    QList<QUuid> stops;
    voice.setOnRequestStopped([&](const QUuid &stopped, const QString &) { stops << stopped; });
    EXPECT_FALSE(voice.isStopped(id));
    StreamingRequestManager::shared().cancelRequest(id);
    EXPECT_TRUE(voice.isStopped(id));
    ASSERT_TRUE(waitUntil([&] { return !stops.isEmpty(); }));
    EXPECT_EQ(stops, QList<QUuid>{id});
    voice.setOnRequestStopped({});
    std::optional<bool> again;
    voice.executeReplyAction(id, {{"type", "clipboard"}, {"text", "AFTER-STOP"}}, [&](bool ok, const QString &) { again = ok; });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_EQ(again, std::optional<bool>(false));
    EXPECT_EQ(clipboard.text(), "COPIED");
}
