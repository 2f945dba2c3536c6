#pragma once

#include "calls/CallOutbox.h"
#include "calls/CallService.h"
#include "calls/CallsView.h"
#include "calls/PresenceService.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoService.h"
#include "support/FakeBackend.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWindowSystem.h"
#include "support/TestUtil.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The Calls tab on the fake backend: settings, notifications and window system of the test's own,
// the call and presence services, and the view made by makeView(). With `assistant`, the shared
// in-call assistant (feedback loop, panel, profiles) is set up for the tab's calls and put back to
// rest afterwards.
class CallsViewRig : public ::testing::Test {
protected:
    static inline const QString kUser = QStringLiteral("device_0123456789abcdef");

    explicit CallsViewRig(bool assistant) : m_assistant(assistant) {}

    UserDefaults defaults;
    FakeUserNotifications notifications;
    FakeWindowSystem windows;
    FakeBackend backend;
    std::unique_ptr<CallService> service;
    std::unique_ptr<PresenceService> presence;
    std::unique_ptr<CallsView> view;
    std::optional<QString> accountToken;
    // The outbox the service keeps the call records in and the tab follows; none: the shared one.
    CallOutbox *records = nullptr;

    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        UserNotifications::setShared(&notifications);
        WindowSystem::setShared(&windows);
        backend.peer().routePrefix("GET", "/presence/online", FakeReply::json({{"users", QJsonArray{}}}));
        backend.peer().routePrefix("GET", "/contacts/frequent/", FakeReply::json({{"contacts", QJsonArray{}}}));
        if (m_assistant)
            RellumoService::shared().apiKeyProvider = [] { return QString(); };
        Logger::shared().clear();
    }
    void TearDown() override
    {
        view.reset();
        presence.reset();
        service.reset();
        if (m_assistant) {
            InCallAssistPanel::shared().dismissPanel();
            RellumoService::shared().reset();
            RellumoService::shared().apiKeyProvider = nullptr;
            BehavioralProfileManager::shared().setOnProfileUpdate({});
            BehavioralProfileManager::shared().resetSystemProfile();
            BehavioralProfileManager::shared().waitForPendingChanges();
            LiveFeedbackWindow::shared().clear();
            LiveFeedbackWindow::shared().hide();
        }
        drainMainQueue();
        WindowSystem::setShared(nullptr);
        UserNotifications::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }
    // The services for kUser and the tab, shown at `size`, once its first contacts request is out.
    void makeView(QSize size, int timeoutMs = 20000)
    {
        service = std::make_unique<CallService>();
        service->idToken = [this] { return accountToken; };
        service->outbox = records;
        service->setCurrentUser(kUser);
        presence = std::make_unique<PresenceService>();
        presence->deviceIdProvider = [] { return kUser; };
        presence->idToken = [] { return std::optional<QString>(); };
        view = std::make_unique<CallsView>(*service, *presence);
        view->deviceIdProvider = [] { return kUser; };
        view->inCallAssistanceEnabled = m_assistant;
        view->resize(size);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !backend.requestsUnder("/contacts/frequent/").isEmpty(); }, timeoutMs));
        drainMainQueue();
    }
    // The tab's first exchanges, the frequent contacts and the online users, have ended and it has
    // heard of them.
    bool startExchangesDone()
    {
        return backend.peer().waitForExchangesUnder(1, "/contacts/frequent/")
            && backend.peer().waitForExchanges(1, "/presence/online");
    }

private:
    bool m_assistant;
};
