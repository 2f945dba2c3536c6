#include "CallsViewRig.h"
#include "core/Logger.h"
#include "design/HoverButton.h"
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoService.h"
#include "platform/WebView.h"
#include "support/EndToEndRig.h"
#include "support/FakeBackend.h"
#include "support/FakeSpeechService.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWindowSystem.h"
#include "support/StubVideoSdk.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

int bound(int ms) { return EndToEndRig::scaled(ms); }

QString js(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// The status after a call of less than an hour.
QRegularExpression endedText()
{
    return QRegularExpression(QStringLiteral("^Call ended \\(\\d\\d:\\d\\d\\)$"));
}

QString logText()
{
    QStringList lines;
    for (const LogEntry &e : Logger::shared().getEntries())
        lines << e.formatted();
    return lines.join('\n');
}

// The Calls tab on a desktop session: the real call and presence services against the fake
// backend, real web pages with the stand-in video SDK, the session's sound server.
class CallsTabX11 : public CallsViewRig {
protected:
    CallsTabX11() : CallsViewRig(true) {}

    FakeSpeechService speech;
    StubVideoSdk sdk;

    void SetUp() override
    {
        CallsViewRig::SetUp();
        sdk.installInFactory();
    }
    void makeView(bool assistance)
    {
        CallsViewRig::makeView(QSize(1000, 700), bound(20000));
        view->inCallAssistanceEnabled = assistance;
    }
    QString status() const { return view->statusLabel->text(); }
    WebView &page() { return *view->videoWebView(); }
    QJsonValue eval(const QString &expression)
    {
        return StubVideoSdk::evaluate(page(), expression, bound(10000)).value_or(QJsonValue(QJsonValue::Undefined));
    }
    // A probe sent while the page is being replaced is lost: each try waits briefly.
    bool waitForPage(const QString &expression, const QJsonValue &expected)
    {
        return waitUntil([&] {
            return StubVideoSdk::evaluate(page(), expression, bound(1000)).value_or(QJsonValue(QJsonValue::Undefined)) == expected;
        }, bound(30000));
    }
    // Places a call from the card and waits until the page has joined the stand-in's room.
    void placeCall(const QString &recipient, const QString &calling = {})
    {
        view->recipientField->setText(recipient);
        view->videoCallClicked();
        if (!calling.isEmpty()) {
            EXPECT_EQ(status(), calling);
        }
        ASSERT_TRUE(waitUntil([&] { return view->isInCall; }, bound(20000))) << status().toStdString();
        ASSERT_NE(view->videoWebView(), nullptr);
        ASSERT_TRUE(waitForPage("window.currentRoom ? window.currentRoom.state : null", "connected"))
            << "page " << page().url().toString().toStdString() << " title " << page().title().toStdString() << " "
            << js(eval("[location.href, typeof stubVideo, document.body ? document.body.innerText : null]")).toStdString();
    }
};

// A call placed from the card: the backend is asked for a room and a token, the page joins with
// them, the other side comes, the round buttons reach the page's tracks, a navigation away is
// refused, and End takes the tab back to ready.
TEST_F(CallsTabX11, PlacedCallConnectsAndEnds)
{
    makeView(false);
    ASSERT_NO_FATAL_FAILURE(placeCall("bob", "📞 Calling bob…"));

    ASSERT_EQ(backend.callRequests("initiate").size(), 1);
    const QJsonObject initiate = backend.callRequests("initiate").at(0).json();
    EXPECT_EQ(initiate.value("callerId"), kUser);
    EXPECT_EQ(initiate.value("recipientId"), "bob");
    EXPECT_EQ(initiate.value("callerName"), "User");
    ASSERT_EQ(backend.callRequests("token").size(), 1);
    EXPECT_EQ(backend.callRequests("token").at(0).json().value("roomName"), "room-1");
    EXPECT_EQ(eval("stubVideo.connectToken"), "token-1");
    EXPECT_EQ(eval("stubVideo.connectOptions.name"), "room-1");
    EXPECT_TRUE(waitForPage("document.getElementById('status').textContent", "Connected"));

    // Joined; the service's "connecting" may be shown after the page's own text (both hop to the
    // main thread).
    EXPECT_TRUE(status() == "🎥 Video call connected" || status() == "🔗 Connecting…") << status().toStdString();
    EXPECT_EQ(service->callStatus(), CallStatus::connecting);

    // Bob joins.
    EXPECT_EQ(eval("stubVideo.join('bob', ['audio', 'video'])"), true);
    EXPECT_TRUE(waitForPage("document.getElementById('status').textContent", "In call"));
    EXPECT_EQ(eval("document.querySelectorAll(\"#remote-video video[data-track='bob-video']\").length"), 1);

    // Mute and camera off reach the page's tracks, and back.
    view->toggleMute();
    EXPECT_TRUE(waitForPage("stubVideo.track('local-audio').isEnabled", false));
    view->toggleCamera();
    EXPECT_TRUE(waitForPage("stubVideo.track('local-video').isEnabled", false));
    view->toggleMute();
    view->toggleCamera();
    EXPECT_TRUE(waitForPage("stubVideo.track('local-audio').isEnabled && stubVideo.track('local-video').isEnabled", true));

    // The page cannot be sent elsewhere.
    QSignalSpy navigations(&page(), &WebView::navigationRequested);
    page().runScript("location.href = 'https://example.org/elsewhere';");
    ASSERT_TRUE(waitUntil([&] { return !navigations.isEmpty(); }, bound(20000)));
    EXPECT_EQ(navigations.at(0).at(0).toUrl(), QUrl("https://example.org/elsewhere"));
    EXPECT_FALSE(navigations.at(0).at(1).toBool());
    EXPECT_EQ(eval("stubVideo.connectToken"), "token-1") << "the call page stayed";

    // End.
    view->endCallClicked();
    EXPECT_FALSE(view->isInCall);
    EXPECT_TRUE(endedText().match(status()).hasMatch()) << status().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !backend.callRequests("end").isEmpty(); }, bound(20000)));
    const QJsonObject end = backend.callRequests("end").at(0).json();
    EXPECT_EQ(end.value("roomName"), "room-1");
    EXPECT_EQ(end.value("reason"), "ended");
    EXPECT_EQ(end.value("userId"), kUser);
    // The call page is gone from the view.
    EXPECT_TRUE(waitForPage("typeof stubVideo", "undefined"));
    EXPECT_FALSE(view->videoContainer->isVisible());
    EXPECT_TRUE(view->videoCallButton->isVisible());
    EXPECT_TRUE(view->videoCallButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return status() == "Ready to make calls"; }, bound(20000))) << status().toStdString();
    ASSERT_TRUE(waitUntil([&] { return service->callStatus() == CallStatus::idle; }, bound(20000)));
    EXPECT_EQ(backend.callRequests("end").size(), 1);
}

// A call from someone else answered in the tab: connecting, connected, and ended when the other
// side hangs up.
TEST_F(CallsTabX11, AnsweredCallConnectsAndEnds)
{
    makeView(false);
    backend.incomingCall("room-9", "alice", "Alice");
    ASSERT_TRUE(waitUntil([&] { return view->incomingBanner->isVisible(); }, bound(20000)));
    EXPECT_EQ(view->incomingLabel->text(), "📞 Alice is calling");
    backend.callIncomingReply(FakeReply::json({{"hasIncoming", false}}));

    view->answerCallClicked();
    EXPECT_EQ(status(), "🔗 Connecting…");
    EXPECT_FALSE(view->incomingBanner->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }, bound(20000))) << status().toStdString();
    ASSERT_TRUE(waitForPage("window.currentRoom ? window.currentRoom.state : null", "connected"));
    EXPECT_EQ(eval("stubVideo.connectOptions.name"), "room-9");
    EXPECT_EQ(eval("stubVideo.connectToken"), "token-1");
    EXPECT_EQ(service->callStatus(), CallStatus::connected);
    EXPECT_TRUE(status() == "🎥 Video call connected" || status() == "🎥 Connected") << status().toStdString();
    ASSERT_EQ(backend.callRequests("answer").size(), 1);
    EXPECT_EQ(backend.callRequests("answer").at(0).json().value("roomName"), "room-9");

    // Alice is there, then hangs up: the service learns it and ends the call in the tab.
    EXPECT_EQ(eval("stubVideo.join('alice', ['audio', 'video'])"), true);
    EXPECT_TRUE(waitForPage("document.getElementById('status').textContent", "In call"));
    service->endCall("ended");
    ASSERT_TRUE(waitUntil([&] { return !view->isInCall; }, bound(20000)));
    EXPECT_TRUE(endedText().match(status()).hasMatch()) << status().toStdString();
    EXPECT_TRUE(waitForPage("typeof stubVideo", "undefined"));
    ASSERT_TRUE(waitUntil([&] { return status() == "Ready to make calls"; }, bound(20000))) << status().toStdString();
}


// 16 kHz mono 16-bit WAV: `lead` seconds of silence, `speech` seconds of a tone whose loudness
// rises and falls as a voice does, `tail` seconds of silence.
QByteArray speechLikeWav(double lead, double speech, double tail)
{
    constexpr int rate = 16000;
    QByteArray pcm;
    const int total = int((lead + speech + tail) * rate);
    for (int i = 0; i < total; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        if (t >= lead && t < lead + speech) {
            const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * t);
            v = 0.35 * envelope * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 440 * t)) / 1.5;
        }
        const qint16 sample = qint16(std::lround(v * 32767));
        pcm.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    QByteArray wav("RIFF");
    auto u32 = [&wav](quint32 x) { wav.append(char(x & 0xff)).append(char(x >> 8 & 0xff)).append(char(x >> 16 & 0xff)).append(char(x >> 24)); };
    auto u16 = [&wav](quint16 x) { wav.append(char(x & 0xff)).append(char(x >> 8)); };
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    return wav + pcm;
}

// A call held in the tab with the in-call assistant: what the session plays is captured on both
// sides (the "mic" source listens to the sink the system side is read from), transcribed by the
// speech service into the running transcript; leaving sends it for a summary, which the widget
// and a notification show.
TEST_F(CallsTabX11, AssistedCallEndsWithItsSummary)
{
    speech.replyTranscript("  Friday at ten works for me.  ");
    backend.callTranscriptReply(FakeReply::json({{"success", true}, {"summary", "They agreed to meet on Friday at ten."}}));
    makeView(true);
    ASSERT_NO_FATAL_FAILURE(placeCall("bob"));
    EXPECT_TRUE(view->rellumoBadge->isVisible());
    ASSERT_TRUE(waitUntil([&] {
        return view->inCallAudioEngine && view->inCallAudioEngine->isCapturing();
    }, bound(30000))) << logText().toStdString();

    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(speechLikeWav(0.5, 2.0, 3.0));
    }
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start("paplay", {"--device=null", wav});
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, bound(30000)));
    ASSERT_EQ(player.exitCode(), 0) << player.readAll().toStdString();

    // Both sides were heard and their turns are in the transcript.
    const QString turn = "Friday at ten works for me.";
    ASSERT_TRUE(waitUntil([&] {
        const QString t = RellumoService::shared().conversationTranscript();
        return t.contains("[You] " + turn) && t.contains("[Other] " + turn);
    }, bound(40000))) << RellumoService::shared().conversationTranscript().toStdString() << "\n"
                      << speech.pcmRequests().size() << " segments sent";
    const QString transcript = RellumoService::shared().conversationTranscript();

    view->endCallClicked();
    ASSERT_TRUE(waitUntil([&] { return !backend.callTranscripts().isEmpty(); }, bound(30000)));
    const QJsonObject sent = backend.callTranscripts().at(0).json();
    EXPECT_EQ(sent.value("transcript"), transcript);
    EXPECT_EQ(sent.value("roomName"), "room-1");
    EXPECT_EQ(sent.value("callerName"), "bob");
    EXPECT_EQ(sent.value("userId"), kUser);
    EXPECT_EQ(sent.value("generateSummary"), true);
    EXPECT_EQ(sent.keys().size(), 11);

    ASSERT_TRUE(waitUntil([&] { return notifications.shown.size() == 1; }, bound(30000)));
    const UserNotifications::Request &shown = notifications.shown.first();
    EXPECT_EQ(shown.title, "📞 Call Ended — bob");
    EXPECT_TRUE(shown.body.startsWith("Duration: 00:")) << shown.body.toStdString();
    EXPECT_TRUE(shown.body.endsWith("\nThey agreed to meet on Friday at ten.")) << shown.body.toStdString();
    EXPECT_EQ(shown.userInfo.value("callerId"), "bob");
    EXPECT_EQ(view->statusLabel->text(), "📋 Call summary saved");
    LiveFeedbackWindow &widget = LiveFeedbackWindow::shared();
    ASSERT_TRUE(waitUntil([&] { return widget.isVisible(); }, bound(10000)));
    EXPECT_EQ(widget.summaryLabel()->text(), "📋 Call with bob ended");
    EXPECT_EQ(widget.suggestionTexts(), QStringList{"They agreed to meet on Friday at ten."});
    // The capture is over.
    EXPECT_EQ(view->inCallAudioEngine, nullptr);
}

} // namespace
