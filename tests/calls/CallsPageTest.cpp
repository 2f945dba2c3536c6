/*
 * Builds a CallsPage on fakes for the clock, backend, web views, notifications and windows, and
 * checks where a call answered from the incoming banner ends up. With no overlay callbacks set,
 * the page runs the call in its own tab; with them set, it passes the call on and the tab stays
 * out of it. Both tests install their fakes through static setters before the page exists, and
 * clear those after the page is destroyed and the main queue drained.
 */
#include "mainwindow/pages/CallsPage.h"

#include "calls/CallService.h"
#include "calls/CallsView.h"
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "platform/WebViewFactory.h"
#include "support/FakeAttention.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWebView.h"
#include "support/FakeWindowSystem.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

TEST(CallsPage, SetsUpTheServiceAndRunsABannerAnsweredCallInTheTab)
{
    FakeScheduler clock;
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAttention attention;
    FakeUserNotifications notifications;
    UserNotifications::setShared(&notifications);
    FakeWindowSystem windows;
    FakeBackend backend;
    FakeSystemAudioCapture systemAudio; // the in-call assistant runs without capture here
    systemAudio.setAvailable(false);
    // QPointer turns null when its view is deleted, so the list may outlive the page that owned
    // the views.
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    FakePageContext context;
    {
        CallsPage page(context);
        page.ensureBuilt();
        ASSERT_TRUE(page.callsContentView);
        auto &service = CallService::shared();
        EXPECT_EQ(service.currentUserId(), std::optional<QString>(DeviceIdManager::shared().deviceId()));
        EXPECT_TRUE(service.isPolling());
        // The handler is called directly below, so the test stops here if the page left it unset.
        ASSERT_TRUE(service.onShowVideoCall);

        CallsView &view = *page.callsContentView;
        view.showIncomingCall({"room-page", "device_c", "Cleo"});
        EXPECT_FALSE(view.incomingBanner->isHidden());
        std::optional<QString> token;
        // The reply comes later, so the token is captured by reference and waited for. The error
        // is ignored: a failed answer shows as a wait that never gets its token.
        service.answerCall("room-page", [&](std::optional<QString> t, std::optional<CallError>) { token = t; });
        ASSERT_TRUE(waitUntil([&] { return token.has_value(); }));
        service.onShowVideoCall(*token, "room-page", "Cleo");
        EXPECT_TRUE(view.isInCall);
        EXPECT_TRUE(view.incomingBanner->isHidden());
        EXPECT_FALSE(view.currentIncomingCall);
        EXPECT_EQ(page.currentCallCallerName, std::optional<QString>("Cleo"));
        ASSERT_FALSE(webViews.isEmpty());
        EXPECT_TRUE(webViews.last()->loads().last().html.contains("const roomName = 'room-page';"));

        view.endCallClicked();
        // The status is read only after the settle delay has passed on the fake clock and queued
        // work has run.
        clock.advance(CallService::settleDelay);
        drainMainQueue();
        EXPECT_EQ(service.callStatus(), CallStatus::idle);
        EXPECT_FALSE(view.isInCall);

        // A transcript saved from a Home-screen call reloads the tab's history.
        const auto historyRequests = [&] { return backend.requestsUnder("/calls/history/").size(); };
        ASSERT_TRUE(waitUntil([&] { return historyRequests() >= 1; }));
        // Every reload sent so far has ended and been read.
        ASSERT_TRUE(clock.waitForExchanges());
        // Counted once earlier reloads are done, so none of them can pass for the one the
        // transcript causes: from 2, the wait below needs exactly 3.
        const auto before = historyRequests();
        ASSERT_TRUE(page.callRecordingTranscriber.onTranscriptSaved);
        page.callRecordingTranscriber.onTranscriptSaved();
        EXPECT_TRUE(waitUntil([&] { return historyRequests() == before + 1; }));
    }
    // Work the page left queued runs while the fakes are still installed.
    drainMainQueue();
    WebViewFactory::setMaker({});
    UserNotifications::setShared(nullptr);
    UserDefaults::setStandard(nullptr);
}

TEST(CallsPage, HandsABannerAnsweredCallToWhereverTheWindowShowsIt)
{
    FakeScheduler clock;
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAttention attention;
    FakeUserNotifications notifications;
    UserNotifications::setShared(&notifications);
    FakeWindowSystem windows;
    FakeBackend backend;
    QList<QPointer<FakeWebView>> webViews;
    WebViewFactory::setMaker(FakeWebView::maker(&webViews));
    FakePageContext context;
    {
        CallsPage page(context);
        QStringList shown;
        int hidden = 0;
        // All three arguments go into one flat list, so a second call would make six entries and
        // fail the comparison below.
        page.showVideoCallOverlay = [&](const QString &token, const QString &room, const QString &caller) {
            shown << token << room << caller;
        };
        page.hideVideoCallOverlay = [&] { ++hidden; };
        page.ensureBuilt();
        CallsView &view = *page.callsContentView;
        view.showIncomingCall({"room-h", "device_c", "Cleo"});
        auto &service = CallService::shared();
        service.onShowVideoCall("tok", "room-h", "Cleo");
        EXPECT_EQ(shown, (QStringList{"tok", "room-h", "Cleo"}));
        // The tab neither joins nor keeps offering the call.
        EXPECT_FALSE(view.isInCall);
        EXPECT_TRUE(view.incomingBanner->isHidden());
        // Passes if no view was made or the last one loaded nothing; the empty check must come
        // first because last() needs an element.
        EXPECT_TRUE(webViews.isEmpty() || webViews.last()->loads().isEmpty());
        service.onHideVideoCall();
        EXPECT_EQ(hidden, 1);
    }
    drainMainQueue();
    WebViewFactory::setMaker({});
    UserNotifications::setShared(nullptr);
    UserDefaults::setStandard(nullptr);
}
