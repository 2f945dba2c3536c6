#pragma once

#include "calls/CallService.h"
#include "calls/CallsView.h"
#include "calls/PresenceService.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoService.h"
#include "platform/WebViewFactory.h"
#include "support/FakeAttention.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWebView.h"
#include "support/FakeWindowSystem.h"
#include "support/TestUtil.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// The Calls tab with its in-call assistant on fakes: clock, backend, speech service, microphone,
// system audio, notifications and web page. The shared feedback loop, panel and profiles are put
// back to rest afterwards.
class CallsAssistRig : public ::testing::Test {
protected:
    static inline const QString kUser = QStringLiteral("device_0123456789abcdef");

    FakeScheduler clock;
    UserDefaults defaults;
    FakeAttention attention;
    FakeUserNotifications notifications;
    FakeWindowSystem windows;
    FakeBackend backend;
    FakeSpeechService speech;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    QList<QPointer<FakeWebView>> webViews;
    std::unique_ptr<CallService> service;
    std::unique_ptr<PresenceService> presence;
    std::unique_ptr<CallsView> view;
    std::optional<QString> accountToken;

    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        UserNotifications::setShared(&notifications);
        WindowSystem::setShared(&windows);
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        mics.setFormat({16000, 1});
        backend.peer().routePrefix("GET", "/presence/online", FakeReply::json({{"users", QJsonArray{}}}));
        backend.peer().routePrefix("GET", "/contacts/frequent/", FakeReply::json({{"contacts", QJsonArray{}}}));
        RellumoService::shared().apiKeyProvider = [] { return QString(); };
        Logger::shared().clear();
    }
    void TearDown() override
    {
        view.reset();
        presence.reset();
        service.reset();
        InCallAssistPanel::shared().dismissPanel();
        RellumoService::shared().reset();
        RellumoService::shared().apiKeyProvider = nullptr;
        BehavioralProfileManager::shared().setOnProfileUpdate({});
        BehavioralProfileManager::shared().resetSystemProfile();
        BehavioralProfileManager::shared().waitForPendingChanges();
        LiveFeedbackWindow::shared().clear();
        drainMainQueue();
        WebViewFactory::setMaker({});
        WindowSystem::setShared(nullptr);
        UserNotifications::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }
    void makeView()
    {
        service = std::make_unique<CallService>();
        service->idToken = [this] { return accountToken; };
        service->setCurrentUser(kUser);
        presence = std::make_unique<PresenceService>();
        presence->deviceIdProvider = [] { return kUser; };
        presence->idToken = [] { return std::optional<QString>(); };
        view = std::make_unique<CallsView>(*service, *presence);
        view->deviceIdProvider = [] { return kUser; };
        view->resize(900, 640);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !backend.requestsUnder("/contacts/frequent/").isEmpty(); }));
        drainMainQueue();
    }
    // Calls `recipient` from the card and waits until the tab is in the call.
    void call(const QString &recipient = QStringLiteral("bob"))
    {
        view->recipientField->setText(recipient);
        view->videoCallClicked();
        ASSERT_TRUE(waitUntil([&] { return view->isInCall; }));
        drainMainQueue();
    }
    // Calls and waits until both sides are captured.
    void callAndCapture(const QString &recipient = QStringLiteral("bob"))
    {
        call(recipient);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return view->inCallAudioEngine && view->inCallAudioEngine->isCapturing() && system.isRunning();
        }));
        engine().waitForBufferQueue();
        drainMainQueue();
    }
    RellumoAudioEngine &engine() { return *view->inCallAudioEngine; }
    // One microphone segment (0.5 s: speech, then silence) handed to the transcriber.
    void micSegment()
    {
        ASSERT_TRUE(mics.feedConstant(0.1f, 1));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(mics.feedConstant(0.0f, 1));
        ASSERT_TRUE(mics.feedConstant(0.0f, 8000 - 41));
        pass();
    }
    // One system segment (8 s, cut by its size) handed to the transcriber.
    void systemSegment()
    {
        ASSERT_TRUE(system.feedConstant(0.1f, 128000));
        pass();
    }
    void pass()
    {
        engine().processBufferedAudio();
        engine().waitForBufferQueue();
        drainMainQueue();
    }
    int pcmRequests() const { return int(speech.pcmRequests().size()); }
    // Waits until the speech service has had `n` segments and the channel is free again.
    void awaitOutcome(int n, RLAudioChannel channel)
    {
        ASSERT_TRUE(speech.peer().waitForRequests(n, "/transcribe/pcm"));
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return !engine().isLocked(channel);
        }));
    }
    QString transcript() const { return RellumoService::shared().conversationTranscript(); }
    QStringList callsLog() const
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == "Calls")
                out << e.message;
        return out;
    }
};
