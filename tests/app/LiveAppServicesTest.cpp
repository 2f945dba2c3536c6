/*
 * Exercises the service table of the running application with replaced user defaults and a
 * hand-driven clock. Call notifications posted to the default center pass through the delegate to
 * the shared panel and feedback service, while the presence test calls the table directly and
 * watches the requests reach a fake backend. The panel and services are shared by the whole
 * process, so state left running by one test would reach the next.
 */
#include "app/AppDelegate.h"
#include "app/AppServices.h"

#include "calls/IncomingCall.h"
#include "calls/PresenceService.h"
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoService.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// The delegate on the table bound to the real services of the running application.
class LiveAppServicesTest : public ::testing::Test {
protected:
    UserDefaults defaults;
    FakeScheduler clock;

    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
};

} // namespace

TEST_F(LiveAppServicesTest, ConnectedCallShowsThePanelAndStartsFeedbackUntilTheCallEnds)
{
    AppDelegate delegate(makeLiveAppServices(), nullptr, nullptr);
    delegate.setupGlobalIncomingCallHandler();
    auto &panel = InCallAssistPanel::shared();
    // Both must start out idle, or the checks after the connect would prove nothing.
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
    // Time moves only when the test advances it, so closing the panel gets its 0.3 s here.
    clock.advance(0.3);
    EXPECT_FALSE(panel.isActive());
}

TEST_F(LiveAppServicesTest, PresenceStartsWithAHeartbeatAndStopsOffline)
{
    FakeBackend backend;
    // The routes are set before presence starts, so the very first heartbeat finds its answer.
    backend.peer().route("POST", "/presence/heartbeat", FakeReply::json({{"success", true}}));
    backend.peer().route("POST", "/presence/offline", FakeReply::json({{"success", true}}));
    AppServices services = makeLiveAppServices();
    services.startPresence();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/presence/heartbeat"));
    const QString deviceId = DeviceIdManager::shared().deviceId();
    EXPECT_EQ(backend.peer().lastRequest("/presence/heartbeat")->json().value("deviceId").toString(), deviceId);
    EXPECT_TRUE(PresenceService::shared().isRunning());
    services.stopPresence();
    EXPECT_FALSE(PresenceService::shared().isRunning());
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/presence/offline"));
    EXPECT_EQ(backend.peer().lastRequest("/presence/offline")->json().value("deviceId").toString(), deviceId);
    // No timer may stay pending on the clock, which shows that the repeating heartbeat ended with
    // the stop.
    EXPECT_TRUE(waitUntil([&] { return clock.pendingTimers() == 0; }));
}
