#pragma once

#include "CallsViewRig.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoService.h"
#include "platform/WebViewFactory.h"
#include "support/FakeAttention.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/FakeWebView.h"
#include "support/TestUtil.h"

#include <QJsonArray>

#include <gtest/gtest.h>

// The Calls tab with its in-call assistant on fakes: clock, backend, speech service, microphone,
// system audio, notifications and web page. The shared feedback loop, panel and profiles are put
// back to rest afterwards.
class CallsAssistRig : public CallsViewRig {
protected:
    CallsAssistRig() : CallsViewRig(true) {}

    FakeScheduler clock;
    FakeAttention attention;
    FakeSpeechService speech;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    QList<QPointer<FakeWebView>> webViews;

    void SetUp() override
    {
        CallsViewRig::SetUp();
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        mics.setFormat({16000, 1});
    }
    void TearDown() override
    {
        CallsViewRig::TearDown();
        WebViewFactory::setMaker({});
    }
    void makeView() { CallsViewRig::makeView(QSize(900, 640)); }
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
