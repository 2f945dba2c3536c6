/*
 * Drives the capture screen, its chat and its document cache against fakes of the backend, speech
 * service, audio, clipboard and panel. The view fixture installs settings and a virtual clock;
 * make() builds the view and discards the requests of construction, and startAndWait() brings it
 * to a running capture with a backend session. Tests then press buttons, feed sound, or call the
 * view's delegate methods directly. Results cross threads and the main queue, so checks follow a
 * wait or a drain, while timers are moved by clock.advance(). The chat and cache tests use those
 * classes without the view.
 */
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoChatBubbleDelegate.h"
#include "incall/RellumoChatModel.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoDocumentCache.h"
#include "incall/RellumoService.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/FakeCompanionPanel.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/Gate.h"
#include "support/TestUtil.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Messages built without a time share 09:00:00, so a test that depends on order by time has to
// pass its own.
RLChatMessage message(const QString &id, RLAudioChannel channel, const QString &text, const QString &metadata = {},
                      QDateTime time = QDateTime(QDate(2026, 1, 5), QTime(9, 0)))
{
    return RLChatMessage{id, time, text, channel, metadata, 1, false};
}

// A screen on fakes: clock, backend, speech service, microphone, system audio, panel and widget.
class RellumoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        Logger::shared().clear();
    }
    void TearDown() override
    {
        // The view goes while the fakes and settings are still there, the drain then runs what it
        // left on the main queue, and the settings are unset last.
        view.reset();
        drainMainQueue();
        UserDefaults::setStandard(nullptr);
    }
    // May be called again in one test: the new view replaces the old one and shares the same
    // engine. Settings that are read at construction must be stored before the call.
    RellumoView &make()
    {
        view = std::make_unique<RellumoView>(engine);
        // Without a key the live-context body carries a null key, which LiveContextCycle checks.
        view->apiKeyProvider = [] { return QString(); };
        // One fake serves as panel and widget. Both write to the same call list, the widget's
        // calls marked "widget:", so their order can be compared.
        view->setContextPanel(panel);
        view->setFeedbackWidget(panel);
        view->resize(1100, 700);
        // Drained first, then cleared, so what the constructor set going is gone and request
        // counts start with the test's own actions.
        drainMainQueue();
        backend.peer().clearRequests();
        return *view;
    }
    // Capture and backend session come up separately, hence two waits. A failed ASSERT leaves this
    // helper but not the calling test.
    void startAndWait()
    {
        view->startCapture();
        ASSERT_TRUE(waitUntil([&] { return view->isCapturing(); }));
        ASSERT_TRUE(waitUntil([&] { return view->sessionManager().currentSessionId().has_value(); }));
    }
    // Session updates can carry other things as well, so the bodies are picked by their
    // feedbackSnapshot key.
    QList<QJsonObject> snapshots()
    {
        QList<QJsonObject> out;
        for (const CapturedRequest &r : backend.rellumoUpdates())
            if (r.json().contains("feedbackSnapshot"))
                out << r.json();
        return out;
    }
    int liveRequests() { return int(backend.liveContextRequests().size()); }

    UserDefaults defaults;
    // Members are destroyed in reverse order, so the engine and the view below are gone before the
    // clock and the fakes they work with.
    FakeScheduler clock;
    FakeBackend backend;
    FakeSpeechService speech;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    FakeClipboard clipboard;
    std::shared_ptr<FakeCompanionPanel> panel = std::make_shared<FakeCompanionPanel>();
    std::shared_ptr<RellumoAudioEngine> engine = std::make_shared<RellumoAudioEngine>();
    std::unique_ptr<RellumoView> view;
};

TEST_F(RellumoViewTest, PreferencesAtConstruction)
{
    // An invalid QVariant stands for a setting without a value: feedback is then on and the use
    // case is a sales call. An unknown use case such as "webinar" also falls back to the sales
    // call.
    struct Case {
        QVariant enabled;
        QVariant useCase;
        bool expectEnabled;
        RLRellumoUseCase expectUseCase;
        const char *status;
        const char *mode;
    } cases[] = {
        {QVariant(), QVariant(), true, RLRellumoUseCase::salesCall, "Ready", "Sales Call ▾"},
        {false, "meeting", false, RLRellumoUseCase::meeting, "Feedback off", "Meeting ▾"},
        {true, "webinar", true, RLRellumoUseCase::salesCall, "Ready", "Sales Call ▾"},
    };
    for (const Case &c : cases) {
        // Stored before make(), because the view takes both settings over while it is constructed.
        defaults.set(RellumoView::enabledKey, c.enabled);
        defaults.set(RellumoView::useCaseKey, c.useCase);
        RellumoView &v = make();
        EXPECT_EQ(v.isRellumoEnabled(), c.expectEnabled);
        EXPECT_EQ(v.rellumoToggle()->isChecked(), c.expectEnabled);
        EXPECT_EQ(v.rellumoUseCase(), c.expectUseCase);
        EXPECT_EQ(v.statusText(), c.status);
        EXPECT_EQ(v.statusColor(), RLTheme::textMuted());
        EXPECT_EQ(v.modeSelectorButton()->text(), c.mode);
        EXPECT_FALSE(v.stopButton()->isEnabled());
    }
}

TEST_F(RellumoViewTest, StartAndStopFollowTheStateTable)
{
    RellumoView &v = make();
    v.stopCapture(); // not capturing: nothing
    EXPECT_EQ(v.statusText(), "Ready");

    v.startCapture();
    // No wait before this: the status, the colour and the disabled button are set before
    // startCapture() returns.
    EXPECT_EQ(v.statusText(), "Starting capture...");
    EXPECT_EQ(v.statusColor(), RLTheme::accentOrange());
    EXPECT_FALSE(v.startButton()->isEnabled());
    EXPECT_TRUE(v.isStarting());
    v.startCapture(); // a second press while starting
    ASSERT_TRUE(waitUntil([&] { return v.isCapturing(); }));
    ASSERT_TRUE(waitUntil([&] { return v.sessionManager().currentSessionId().has_value(); }));
    // One start request for two presses: the second press while starting is ignored.
    EXPECT_EQ(backend.rellumoStarts().size(), 1);
    EXPECT_EQ(v.statusText(), "🔴 Capturing...");
    EXPECT_EQ(v.statusColor(), RLTheme::accentGreen());
    EXPECT_FALSE(v.startButton()->isEnabled());
    EXPECT_TRUE(v.stopButton()->isEnabled());
    EXPECT_FALSE(v.modeSelectorButton()->isEnabled());
    EXPECT_TRUE(v.hasRefreshTimer());
    EXPECT_TRUE(panel->calls.contains("setCapturing:true"));
    EXPECT_TRUE(panel->calls.contains("widget:showListening"));

    // Filled before Stop, because the snapshot is made from what the panel holds at that moment.
    // Keywords are left unset and go out as an empty list.
    panel->summary = "Calm call";
    panel->suggestions = {"Ask about budget"};
    v.stopCapture();
    EXPECT_FALSE(v.isCapturing());
    EXPECT_EQ(v.statusText(), "Capture stopped");
    EXPECT_TRUE(v.startButton()->isEnabled());
    EXPECT_FALSE(v.stopButton()->isEnabled());
    EXPECT_TRUE(v.modeSelectorButton()->isEnabled());
    EXPECT_FALSE(v.hasRefreshTimer());
    EXPECT_TRUE(panel->calls.contains("setCapturing:false"));
    EXPECT_TRUE(panel->calls.contains("widget:dismiss"));
    ASSERT_TRUE(waitUntil([&] { return snapshots().size() == 1; }));
    EXPECT_EQ(snapshots().first(),
              (QJsonObject{{"sessionId", "session-1"},
                           {"feedbackSnapshot", QJsonObject{{"feedbackSummary", "Calm call"},
                                                            {"suggestions", QJsonArray{"Ask about budget"}},
                                                            {"keywords", QJsonArray{}}}}}));
    // Nothing is being transcribed: the session ends on the next check.
    clock.advance(0.5);
    // The view forgets the session id as soon as the check runs, while the end request still has
    // to reach the backend, so a wait is needed there.
    EXPECT_FALSE(v.sessionManager().currentSessionId());
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoEnds().size() == 1; }));
}

TEST_F(RellumoViewTest, FailedStartEndsTheBackendSession)
{
    // Both sides are made to fail, so there is no capture left to go on with.
    mics.setStartError("no microphone");
    system.setStartError(SystemAudioError{});
    // The session id comes late, so the backend can open a session for a capture that has already
    // failed. That session must still be ended, or it would stay open on the backend.
    backend.rellumoStartReply(FakeReply::json({{"sessionId", "doomed"}}).withDelay(0.3));
    RellumoView &v = make();
    v.startCapture();
    ASSERT_TRUE(waitUntil([&] { return v.statusText().startsWith("Error: "); }));
    EXPECT_EQ(v.statusColor(), RLTheme::accentRed());
    EXPECT_FALSE(v.isCapturing());
    EXPECT_TRUE(v.startButton()->isEnabled());
    EXPECT_FALSE(v.hasRefreshTimer());
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoEnds().size() == 1; }));
    EXPECT_EQ(backend.rellumoEnds().first().json()["sessionId"], "doomed");
    EXPECT_FALSE(v.sessionManager().currentSessionId());
}

TEST_F(RellumoViewTest, FeedbackSwitch)
{
    defaults.setBool(RellumoView::enabledKey, false);
    RellumoView &v = make();
    startAndWait();
    EXPECT_FALSE(v.hasRefreshTimer());
    EXPECT_FALSE(panel->calls.contains("widget:showListening"));
    // Forty characters of speech from the other side give a refresh something to send, so the zero
    // below comes from the switch being off.
    v.chatView()->addMessage(message("m1", RLAudioChannel::system, QString(40, 'w')));
    clock.advance(2.5);
    drainMainQueue();
    EXPECT_EQ(liveRequests(), 0);

    v.rellumoToggle()->setChecked(true);
    EXPECT_TRUE(v.hasRefreshTimer());
    // Switching feedback on during a capture puts the capture's own status back, without a
    // restart.
    EXPECT_EQ(v.statusText(), "🔴 Capturing...");
    EXPECT_TRUE(defaults.boolForKey(RellumoView::enabledKey));
    drainMainQueue();
    EXPECT_EQ(liveRequests(), 0); // no immediate refresh
    // The refresh timer started with the switch, so its first tick comes 3 s after that and not
    // after the start of the capture.
    clock.advance(3.0);
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/memory/live-context"));

    v.rellumoToggle()->setChecked(false);
    // The timer needs both the switch and a running capture: it goes here with the switch, and
    // below it stays away because the capture has stopped.
    EXPECT_FALSE(v.hasRefreshTimer());
    EXPECT_EQ(v.statusText(), "Feedback off");
    v.stopCapture();
    v.rellumoToggle()->setChecked(true);
    EXPECT_EQ(v.statusText(), "Ready to capture");
    EXPECT_FALSE(v.hasRefreshTimer());
}

TEST_F(RellumoViewTest, NewSessionSendsTheSnapshotOnceDuringCaptureAndNotWhenIdle)
{
    RellumoView &v = make();
    startAndWait();
    v.chatView()->addMessage(message("m1", RLAudioChannel::system, "hello"));
    // A click during a capture also ends the session and sends its snapshot. These are separate
    // requests and their order is not checked, so two waits follow.
    v.newSessionClicked();
    EXPECT_EQ(v.statusText(), "New session ready");
    EXPECT_TRUE(v.chatView()->messages().isEmpty());
    EXPECT_TRUE(panel->calls.contains("clearContact"));
    EXPECT_TRUE(panel->calls.contains("widget:clear"));
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoEnds().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return snapshots().size() == 1; }));

    v.newSessionClicked();
    // Every exchange the second click sent has ended.
    ASSERT_TRUE(clock.waitForExchanges());
    // That no second snapshot was sent can be told after the exchanges are over; an earlier count
    // could miss one still on its way.
    EXPECT_EQ(snapshots().size(), 1);
}

TEST_F(RellumoViewTest, StopWaitsForTheLastTranscriptionBeforeEndingTheSession)
{
    speech.replyWith(FakeReply::json({{"transcript", "last words"}}).withDelay(0.4));
    RellumoView &v = make();
    startAndWait();
    // Hands the view one second of audio (32000 bytes) as the engine would, so no sound has to be
    // fed through the fake devices.
    v.audioEngineDidSegmentAudio(&v.audioEngine(), QByteArray(32000, '\x01'), RLAudioChannel::system);
    v.stopCapture();
    // Twice the half second after which an idle session ends, so what still holds the session open
    // is the transcription under way.
    clock.advance(1.0);
    drainMainQueue();
    EXPECT_TRUE(v.isSessionEndPending());
    EXPECT_EQ(backend.rellumoEnds().size(), 0);
    ASSERT_TRUE(waitUntil([&] { return !v.chatView()->messages().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoTranscripts().size() == 1; }));
    EXPECT_EQ(backend.rellumoTranscripts().first().json()["text"], "last words");
    // The last words still go to the session they were spoken in, which is why its end has to wait
    // for them.
    EXPECT_EQ(backend.rellumoTranscripts().first().json()["sessionId"], "session-1");
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoEnds().size() == 1; }));
    EXPECT_FALSE(v.isSessionEndPending());
}

TEST_F(RellumoViewTest, StopGivesUpWaitingAfterThirtyFiveSeconds)
{
    speech.replyWith(FakeReply::json({{"transcript", "never"}}).withDelay(-1));
    RellumoView &v = make();
    startAndWait();
    v.audioEngineDidSegmentAudio(&v.audioEngine(), QByteArray(32000, '\x01'), RLAudioChannel::system);
    v.stopCapture();
    clock.advance(34.0);
    EXPECT_TRUE(v.isSessionEndPending());
    // 34.0 + 1.5 = 35.5 s, so the two checks lie on either side of the 35 s limit. Without that
    // limit a lost reply would keep the backend session open.
    clock.advance(1.5);
    EXPECT_FALSE(v.isSessionEndPending());
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoEnds().size() == 1; }));
}

// The channel is locked from the moment a segment is sent until its outcome, and an empty or
// failed result has to unlock it just like text; otherwise that side would stay silent for the
// rest of the call.
TEST_F(RellumoViewTest, EachOutcomeReleasesTheChannel)
{
    // With 16 kHz mono the sample counts below translate directly into time: 8000 samples are half
    // a second.
    mics.setFormat({16000, 1});
    RellumoView &v = make();
    startAndWait();
    struct Case {
        const char *name;
        FakeReply reply;
        int messages;
    } cases[] = {
        {"text", FakeReply::json({{"transcript", "spoken words"}}).withDelay(0.3), 1},
        {"empty", FakeReply::json({{"transcript", ""}}).withDelay(0.3), 1},
        {"error", FakeReply::json({{"error", "model crashed"}}, 500).withDelay(0.3), 1},
    };
    // Counts over the whole test, since the fake service keeps its earlier requests.
    int requests = 0;
    for (const Case &c : cases) {
        speech.replyWith(c.reply);
        // One sample of sound, 40 silent buffers of one sample and a silent rest of 7959 make 8000
        // samples, so the engine sees sound followed by silence and cuts a segment.
        ASSERT_TRUE(mics.feedConstant(0.1f, 1));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(mics.feedConstant(0.0f, 1));
        ASSERT_TRUE(mics.feedConstant(0.0f, 8000 - 41));
        v.audioEngine().processBufferedAudio();
        v.audioEngine().waitForBufferQueue();
        drainMainQueue();
        ASSERT_TRUE(speech.peer().waitForRequests(++requests, "/transcribe/pcm")) << c.name;
        EXPECT_TRUE(v.audioEngine().isLocked(RLAudioChannel::microphone)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !v.audioEngine().isLocked(RLAudioChannel::microphone); })) << c.name;
        // The chat is not cleared between cases: the count stays at 1 because the empty and the
        // failed segment add no message.
        EXPECT_EQ(v.chatView()->messages().size(), c.messages) << c.name;
    }
    EXPECT_EQ(backend.rellumoTranscripts().size(), 1);
    // The 17 characters are the fixed part, up to and including the space after the colon; the
    // text after it is left open.
    EXPECT_EQ(v.statusText().left(17), "ASR error (Mic): ");

    // A replayed session releases nothing: the next segment's lock stays until its own outcome.
    speech.replyWith(FakeReply::json({{"transcript", "later"}}).withDelay(-1));
    // Feeds a fresh segment whose reply does not come, so the lock is certain to be held during
    // the replay below.
    ASSERT_TRUE(mics.feedConstant(0.1f, 1));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(mics.feedConstant(0.0f, 1));
    ASSERT_TRUE(mics.feedConstant(0.0f, 8000 - 41));
    v.audioEngine().processBufferedAudio();
    v.audioEngine().waitForBufferQueue();
    drainMainQueue();
    ASSERT_TRUE(speech.peer().waitForRequests(++requests, "/transcribe/pcm"));
    // A replayed row on the microphone channel looks like a transcript of that channel. Were it to
    // unlock the channel, a second segment could be sent while the first is still out.
    v.sessionManagerDidLoadTranscripts(nullptr, QJsonArray{QJsonObject{{"text", "old"}, {"channel", "microphone"}}}, "s");
    EXPECT_TRUE(v.audioEngine().isLocked(RLAudioChannel::microphone));
    v.stopCapture();
}

// The sound server goes away: 2 s later, while the system side still tries to reconnect, the
// status line says that the other side cannot be heard, and why. The capture goes on and the side
// comes back by itself with the server.
TEST_F(RellumoViewTest, ASystemSideThatStaysAwayIsShownInTheStatusWithinSeconds)
{
    RellumoView &v = make();
    startAndWait();
    // Counts failed attempts by their log line; the comparison adds 0 or 1 for an entry.
    auto failures = [] {
        int n = 0;
        for (const LogEntry &e : Logger::shared().getEntries())
            n += e.message.startsWith("❌ System audio reconnection failed: ");
        return n;
    };
    ASSERT_TRUE(system.serverGone("Connection terminated"));
    drainMainQueue();
    // The first reconnection attempt comes after half a second. Its failure is awaited before the
    // clock goes on, so that the next attempt is lined up.
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
    drainMainQueue();
    // 0.5 + 1.4 = 1.9 s after the loss, still short of the 2 s; the next 0.1 s reaches them.
    clock.advance(1.4);
    drainMainQueue();
    EXPECT_FALSE(v.statusText().contains("Can't hear"));
    clock.advance(0.1);
    drainMainQueue();
    EXPECT_EQ(v.statusText(), "⚠️ Can't hear the other side: The sound server is not available (Connection refused).");
    EXPECT_EQ(v.statusColor(), RLTheme::accentRed());
    EXPECT_EQ(v.audioNoticeLabel()->text(), "⚠️ Can't hear the other side: The sound server is not available (Connection refused).");
    EXPECT_TRUE(v.isCapturing()) << "the microphone side goes on";

    // Taken before the server returns, so the wait below can demand one new stream and no more.
    const int created = system.streamsCreated();
    system.serverBack();
    clock.advance(0.5);
    // The drain sits inside the condition because the engine's answers pass through the main
    // queue, and a bare wait would not let them through.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return system.streamsCreated() == created + 1 && !v.audioEngine().isReconnecting(RLAudioChannel::system);
    }));
    EXPECT_TRUE(system.isRunning());
    EXPECT_TRUE(v.isCapturing());
    v.stopCapture();
}

// The other side's output is suspended: its capture reconnects again and again while nothing is
// heard. The chat says "[System audio started]" once per return from silence to sound.
TEST_F(RellumoViewTest, SystemAudioStartedIsNoticedOncePerReturnFromSilence)
{
    RellumoView &v = make();
    speech.replyTranscript("Can you hear me?");
    startAndWait();
    drainMainQueue();
    // Reduces the chat to its notices, with "turn" for a spoken row, so order and number can be
    // compared as plain strings.
    const auto rows = [&] {
        QStringList out;
        for (int row = 0; row < v.chatView()->rowCount(); ++row) {
            const QModelIndex index = v.chatView()->model()->index(row);
            out << (index.data(RellumoChatModel::KindRole).toString() == "notice" ? index.data(Qt::DisplayRole).toString()
                                                                                  : QStringLiteral("turn"));
        }
        return out;
    };
    const auto started = [&] { return int(rows().count("[System audio started]")); };
    // One round is a loss, the server's return and a settled new stream.
    const auto reconnect = [&](int times) {
        for (int i = 0; i < times; ++i) {
            const int created = system.streamsCreated();
            ASSERT_TRUE(system.serverGone("Connection terminated"));
            drainMainQueue();
            system.serverBack();
            clock.advance(0.5);
            // Until the engine has its new stream's answer: a loss before that is not its stream's.
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return system.streamsCreated() == created + 1 && system.isRunning()
                    && !v.audioEngine().isReconnecting(RLAudioChannel::system);
            })) << i;
            drainMainQueue();
        }
    };
    // Feeds sound and waits until the turn is in the chat and the channel is unlocked, so the next
    // call starts with the channel free.
    const auto speak = [&] {
        const int turns = int(v.chatView()->messages().size());
        ASSERT_TRUE(system.feedConstant(0.1f, 128000));
        v.audioEngine().processBufferedAudio();
        v.audioEngine().waitForBufferQueue();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return v.chatView()->messages().size() == turns + 1 && !v.audioEngine().isLocked(RLAudioChannel::system);
        }));
    };

    EXPECT_EQ(started(), 0) << "nothing heard yet";
    // Eight returns of the capture with no sound heard: a restarted stream by itself is no reason
    // for the notice.
    reconnect(8);
    EXPECT_EQ(started(), 0);
    speak();
    EXPECT_EQ(started(), 1);
    // The notice stands right before the turn it announces.
    EXPECT_EQ(rows().mid(rows().size() - 2), (QStringList{"[System audio started]", "turn"}));
    speak(); // still sounding
    EXPECT_EQ(started(), 1);
    // Losing the stream ends the stretch of sound, so the next speech is announced anew, while
    // seven reconnections by themselves add nothing.
    reconnect(7); // silent again
    EXPECT_EQ(started(), 1);
    speak();
    EXPECT_EQ(started(), 2);
    // One turn for each of the three speak() calls, so no segment was lost or doubled by the
    // reconnections.
    EXPECT_EQ(int(rows().count("turn")), 3);
    v.stopCapture();
}

// Once the other side cannot be heard, the tab says so in a line of its own that later passing
// news on the status line does not replace; the line goes when what kept the side away is back
// (its capture starts again), before the other party makes a sound.
TEST_F(RellumoViewTest, CantHearTheOtherSideStaysUntilItsCaptureIsBack)
{
    RellumoView &v = make();
    speech.replyTranscript("Back again");
    startAndWait();
    QLabel *notice = v.audioNoticeLabel();
    ASSERT_TRUE(notice);
    // The view itself is not shown, so isVisible() would be false in either case; isVisibleTo()
    // tells whether the label would appear along with the view.
    EXPECT_FALSE(notice->isVisibleTo(&v));
    const QString reason = QString("Connection refused by the sound server after the output was removed");
    // Calls the delegate method directly: the view hears of a loss while the fake capture goes on,
    // which lets sound be fed later without a reconnection.
    v.audioEngineDidLoseSystemAudio(&v.audioEngine(), reason);
    const QString text = "⚠️ Can't hear the other side: " + reason;
    EXPECT_TRUE(notice->isVisibleTo(&v));
    EXPECT_EQ(notice->text(), text);
    // Passing lines take the status line; the notice stays whole, in the tab.
    RLAttachedFile file;
    file.id = "/tmp/notes.pdf";
    file.name = "notes.pdf";
    v.sessionManagerDidUpdateFiles(nullptr, {file});
    EXPECT_TRUE(v.statusText().startsWith("📎 1 file: notes.pdf"));
    v.chatViewDidCopyMessage(nullptr, message("m", RLAudioChannel::microphone, "hi"));
    EXPECT_EQ(v.statusText(), "Copied");
    EXPECT_TRUE(notice->isVisibleTo(&v));
    EXPECT_EQ(notice->text(), text);
    // Read whole: wrapped, never cut.
    EXPECT_TRUE(notice->wordWrap());
    // The side's capture is back, still silent: the line goes; a later passing line in the status stays.
    v.audioEngineDidStartCapture(&v.audioEngine(), RLAudioChannel::system);
    EXPECT_FALSE(notice->isVisibleTo(&v));
    EXPECT_TRUE(notice->text().isEmpty());
    // The status line had moved on to other news, so clearing the notice leaves it alone. It goes
    // back to the capture text when it still shows the loss, as in the lost microphone test.
    EXPECT_EQ(v.statusText(), "Copied");
    // The chat hears of the other side when it is heard.
    const auto started = [&] {
        int n = 0;
        for (int row = 0; row < v.chatView()->rowCount(); ++row)
            n += v.chatView()->model()->index(row).data(Qt::DisplayRole).toString() == "[System audio started]";
        return n;
    };
    EXPECT_EQ(started(), 0);
    // The first sound brings the chat notice; the return of the capture above did not.
    ASSERT_TRUE(system.feedConstant(0.1f, 128000));
    v.audioEngine().processBufferedAudio();
    v.audioEngine().waitForBufferQueue();
    drainMainQueue();
    EXPECT_EQ(started(), 1);
    // Lets the transcription of that sound finish before Stop, so the session's end has nothing to
    // wait for.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !v.audioEngine().isLocked(RLAudioChannel::system);
    }));
    v.stopCapture();
}

// Started while the backend cannot be reached: the capture runs, the status line says nothing is
// saved yet, and the session starts, with what was said meanwhile, once the backend answers.
TEST_F(RellumoViewTest, ACaptureStartedWhileTheBackendIsAwaySaysSoAndIsSavedWhenItAnswers)
{
    // A port with nothing listening, kept in a variable so that a backend can appear at the same
    // address later.
    const int port = FakeBackend::unusedPort();
    // Replaces the address of the fixture's own backend, so it has to be set before the view is
    // made and sends anything.
    qputenv("QUOVELL_BACKEND_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    RellumoView &v = make();
    v.startCapture();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return v.isCapturing() && v.sessionManager().startWaiting().has_value();
    }));
    // The status is a fixed opening, the reason, and a fixed ending; the reason depends on the
    // system, so just the two ends are compared.
    EXPECT_TRUE(v.statusText().startsWith("🔴 Capturing... Not saved yet: ")) << v.statusText().toStdString();
    EXPECT_TRUE(v.statusText().endsWith("The session starts when the backend answers.")) << v.statusText().toStdString();
    EXPECT_EQ(v.statusColor(), RLTheme::accentOrange());
    const auto notices = [&] {
        QStringList out;
        for (int row = 0; row < v.chatView()->rowCount(); ++row) {
            const QModelIndex index = v.chatView()->model()->index(row);
            if (index.data(RellumoChatModel::KindRole).toString() == "notice")
                out << index.data(Qt::DisplayRole).toString();
        }
        return out;
    };
    EXPECT_EQ(notices().filter("[Session not saved yet: ").size(), 1);
    // There is no session id yet, so the line has to be kept and sent once the session exists.
    v.sessionManager().logTranscript(RLAudioChannel::microphone, "said while away", 1, {});

    // Comes up on the port the view has been trying. One retry interval then has to be enough for
    // the session to start.
    FakeBackend back(port);
    clock.advance(RellumoSessionManager::startRetryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return v.sessionManager().currentSessionId().has_value();
    }));
    ASSERT_TRUE(back.peer().waitForRequests(1, "/rellumo/transcript"));
    // The failed tries before this left nothing behind that would open a second session.
    EXPECT_EQ(back.rellumoStarts().size(), 1);
    EXPECT_EQ(back.rellumoTranscripts().first().json().value("text").toString(), "said while away");
    EXPECT_EQ(v.statusText(), "🔴 Capturing...");
    EXPECT_EQ(v.statusColor(), RLTheme::accentGreen());
    EXPECT_TRUE(notices().contains("[Session saved: the backend answered]"));
    v.stopCapture();
}

// The floating widget does not say it listens while neither side can be heard.
TEST_F(RellumoViewTest, TheFloatingWidgetSaysWhenNeitherSideCanBeHeard)
{
    RellumoView &v = make();
    startAndWait();
    ASSERT_TRUE(panel->calls.contains("widget:showListening"));
    // Cleared after the start, so the filters below see what the losses bring about.
    panel->calls.clear();
    v.audioEngineDidLoseSystemAudio(&v.audioEngine(), "output removed");
    EXPECT_TRUE(panel->calls.filter("widget:notHearing").isEmpty()) << "the microphone is still heard";
    v.audioEngineDidLoseMicrophone(&v.audioEngine(), "The sound server is not available");
    // One side lost is not enough; the message comes with the second loss.
    EXPECT_EQ(panel->calls.filter("widget:notHearing"), QStringList{"widget:notHearing:Can't hear either side"});
    v.audioEngineDidStartCapture(&v.audioEngine(), RLAudioChannel::microphone);
    // An empty text takes the message back. One side heard again is enough for that, although the
    // system side is still lost.
    EXPECT_EQ(panel->calls.filter("widget:notHearing"),
        (QStringList{"widget:notHearing:Can't hear either side", "widget:notHearing:"}));
    v.stopCapture();
}

// A lost microphone is shown in the tab beside the other side's notice, and goes when the
// microphone starts again; Stop takes both away.
TEST_F(RellumoViewTest, ALostMicrophoneIsShownUntilItStartsAgain)
{
    RellumoView &v = make();
    startAndWait();
    QLabel *notice = v.audioNoticeLabel();
    ASSERT_TRUE(notice);
    v.audioEngineDidLoseSystemAudio(&v.audioEngine(), "output removed");
    v.audioEngineDidLoseMicrophone(&v.audioEngine(), "The sound server is not available");
    EXPECT_TRUE(notice->isVisibleTo(&v));
    // The other side's line stands first. The notice gathers both losses, while the status line
    // below shows just the latest.
    EXPECT_EQ(notice->text(), "⚠️ Can't hear the other side: output removed\n"
                              "⚠️ Can't hear your microphone: The sound server is not available");
    EXPECT_EQ(v.statusText(), "⚠️ Can't hear your microphone: The sound server is not available");
    v.audioEngineDidStartCapture(&v.audioEngine(), RLAudioChannel::microphone);
    EXPECT_EQ(notice->text(), "⚠️ Can't hear the other side: output removed");
    // The status line said so too: it goes back to the running capture.
    EXPECT_EQ(v.statusText(), "🔴 Capturing...");
    EXPECT_EQ(v.statusColor(), RLTheme::accentGreen());
    // Stop ends the capture they were about: the notices go with it, beside "Capture stopped".
    v.audioEngineDidLoseMicrophone(&v.audioEngine(), "The sound server is not available");
    v.stopCapture();
    EXPECT_FALSE(notice->isVisibleTo(&v));
    EXPECT_TRUE(notice->text().isEmpty());
    EXPECT_EQ(v.statusText(), "Capture stopped");
}

// Stop closes the floating feedback widget; a live-context reply to a request sent before Stop,
// arriving after it, leaves the widget and the panel as they are. The next capture's replies show.
TEST_F(RellumoViewTest, ALiveContextReplyArrivingAfterStopShowsNothing)
{
    RellumoView &v = make();
    startAndWait();
    v.chatView()->addMessage(message("a", RLAudioChannel::system, "So what do you think about the offer?"));
    // Holds the reply back until the test opens it, so Stop is certain to fall between request and
    // answer. The handler shares ownership, which keeps the gate alive as long as it may be waited
    // on.
    auto gate = std::make_shared<Gate>();
    backend.liveContextReply([gate](const CapturedRequest &) {
        gate->wait();
        return FakeReply::json({{"success", true}, {"feedbackSummary", "Feedback 60"},
            {"suggestions", QJsonArray{"Ask for the date"}}});
    });
    clock.advance(RellumoView::firstRefreshDelay);
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/memory/live-context"));
    EXPECT_TRUE(v.isFeedbackRequestInFlight());
    v.stopCapture();
    // Marks the place where Stop closed the widget; calls before it belong to the running capture
    // and are left out of the check.
    const qsizetype dismissed = panel->calls.lastIndexOf("widget:dismiss");
    ASSERT_GE(dismissed, 0);
    gate->open();
    // The exchange has to be over and the main queue empty before the absence of calls proves
    // something.
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/memory/live-context"));
    drainMainQueue();
    const QStringList after = panel->calls.mid(dismissed + 1);
    EXPECT_TRUE(after.filter("widget:").isEmpty()) << after.join(", ").toStdString();
    EXPECT_TRUE(panel->liveContext.isEmpty());
    EXPECT_TRUE(panel->inlineFeedback.isEmpty());
    // The late reply is dropped, but it still clears the flag; left set, the flag would keep the
    // next capture from asking for feedback.
    EXPECT_FALSE(v.isFeedbackRequestInFlight());

    // Replaces the gated handler, so the second capture gets its answer without waiting.
    backend.liveContextReply(FakeReply::json({{"success", true}, {"feedbackSummary", "fresh"}}));
    startAndWait();
    clock.advance(RellumoView::firstRefreshDelay);
    ASSERT_TRUE(waitUntil([&] { return panel->calls.contains("widget:update:fresh"); }));
    EXPECT_FALSE(panel->calls.join(",").contains("Feedback 60"));
    v.stopCapture();
}

TEST_F(RellumoViewTest, TranscribedAndFailedSegments)
{
    RellumoView &v = make();
    RLTranscriptionMetadata meta;
    meta.duration = 1.5;
    meta.emotion = "EMOTION_HAPPY";
    meta.intent = "QUESTION";
    meta.speakerNumber = 2;
    v.transcriberDidTranscribe(nullptr, "How much?", RLAudioChannel::system, meta);
    ASSERT_EQ(v.chatView()->messages().size(), 1);
    // The chat stores the finished display text of the metadata, while the panel gets the labels
    // as they came, prefix included.
    EXPECT_EQ(v.chatView()->messages().first().metadata, meta.displayString());
    EXPECT_EQ(v.chatView()->messages().first().speakerNumber, 2);
    EXPECT_TRUE(panel->calls.contains("trackMetadata:system:EMOTION_HAPPY:QUESTION"));

    v.setStatus("Ready", RLTheme::textMuted());
    // "empty" means that no words were found, which is no fault to show, so the status stays as it
    // was.
    v.transcriberDidFail(nullptr, RLAudioChannel::microphone, "empty");
    EXPECT_EQ(v.statusText(), "Ready");
    v.transcriberDidFail(nullptr, RLAudioChannel::microphone, QString(80, 'e'));
    // Of the 80 characters 60 are kept, so a long server message can't fill the status line.
    EXPECT_EQ(v.statusText(), "ASR error (Mic): " + QString(60, 'e'));
    EXPECT_EQ(v.statusColor(), RLTheme::accentRed());
}

TEST_F(RellumoViewTest, ReplayOfAPastSession)
{
    RellumoView &v = make();
    v.sessionManagerDidLoadTranscripts(
        nullptr,
        QJsonArray{QJsonObject{{"text", "no channel"}},
                   QJsonObject{{"text", "mine"}, {"channel", "microphone"}, {"speakerNumber", 3},
                               {"metadata", QJsonObject{{"gender", "MALE"}, {"emotion", ""}, {"intent", "ASK"}}}}},
        "s-1");
    const auto &messages = v.chatView()->messages();
    ASSERT_EQ(messages.size(), 2);
    // Defaults for a stored row that lacks the fields: the system channel and speaker 1.
    EXPECT_EQ(messages[0].channel, RLAudioChannel::system);
    EXPECT_EQ(messages[0].speakerNumber, 1);
    EXPECT_EQ(messages[1].channel, RLAudioChannel::microphone);
    EXPECT_EQ(messages[1].speakerNumber, 3);
    // Built from gender, emotion and intent alone. The empty emotion is skipped, so no double
    // space is left between MALE and ASK.
    EXPECT_EQ(messages[1].metadata, "MALE ASK");
    EXPECT_EQ(v.statusText(), "Session loaded (2 segments)");
    // Old labels must not count towards the current call, so a replay does not report them to the
    // panel.
    EXPECT_FALSE(panel->calls.join(",").contains("trackMetadata"));
}

TEST_F(RellumoViewTest, PinAndCopyFromTheChat)
{
    RellumoView &v = make();
    RellumoChatView *chat = v.chatView();
    // Two messages share an id on purpose: pin and copy both take the first match.
    chat->addMessage(message("dup", RLAudioChannel::microphone, "first"));
    chat->addMessage(message("dup", RLAudioChannel::system, "second"));
    chat->pinMessageFromMenu(QString("dup"));
    ASSERT_EQ(v.sessionManager().pinnedItems().size(), 1);
    EXPECT_EQ(v.sessionManager().pinnedItems().first(),
              (QJsonObject{{"id", "dup"}, {"icon", "📌"}, {"type", "mic"}, {"title", "Pinned (You)"},
                           {"detail", "first"}}));
    EXPECT_EQ(panel->pinned.size(), 1);
    EXPECT_EQ(v.statusText(), "Pinned to context");
    chat->copyMessageFromMenu(QString("dup"));
    EXPECT_EQ(clipboard.text(), std::optional<QString>("first"));
    EXPECT_EQ(v.statusText(), "Copied");

    QMenu *menu = chat->makeBubbleMenu("dup", chat);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "📌 Pin to Context");
    EXPECT_EQ(menu->actions()[1]->text(), "📋 Copy Text");
    // The messages vanish while the menu still exists. Its actions look the id up when triggered,
    // find nothing and leave the status alone.
    chat->clearAll();
    v.setStatus("Ready", RLTheme::textMuted());
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(v.statusText(), "Ready");
    // The id arrives as a QVariant; a number is turned away and not converted to the text "42".
    chat->pinMessageFromMenu(42); // not text
    EXPECT_EQ(v.sessionManager().pinnedItems().size(), 1);
    delete menu;
}

TEST(RellumoChatView, EmotionAndMetadataLabel)
{
    // The emotion is found whatever its case and whatever separates the words, as in "male|happy".
    // The label splits at spaces, so that text stays in one piece, and a double space gives no
    // empty entry.
    struct Case {
        const char *metadata;
        const char *emotion;
        const char *label;
    } cases[] = {
        {"S1 2.3s MALE HAPPY [QUESTION]", "HAPPY", "S1 · 2.3s · MALE · HAPPY · [QUESTION]"},
        {"male|happy", "HAPPY", "male|happy"},
        {"GENDER_MALE EMOTION_ANGRY INTENT_QUESTION", "ANGRY", "MALE · ANGRY · QUESTION"},
        {"S1 1.0s MALE", "", "S1 · 1.0s · MALE"},
        {"GENDER_MALE  EMOTION_SAD", "SAD", "MALE · SAD"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RellumoChatView::emotionFromMetadata(c.metadata), c.emotion) << c.metadata;
        EXPECT_EQ(RellumoChatView::metadataLabelText(c.metadata), c.label) << c.metadata;
    }
}

TEST(RellumoChatView, RowsPerChannelAndTranscriptLists)
{
    RellumoChatView chat;
    // Size and show() come before the checks of position, because the bubbles need a width to be
    // laid out in.
    chat.resize(600, 400);
    chat.show();
    // The notice takes row 0, so the three messages stand in rows 1 to 3. It is missing from both
    // transcript lists.
    chat.addSystemNotice("[Microphone started]");
    chat.addMessage(message("a", RLAudioChannel::system, "theirs", "S1 1.0s EMOTION_SAD"));
    chat.addMessage(message("b", RLAudioChannel::microphone, "mine", ""));
    chat.addMessage(message("c", RLAudioChannel::system, "<b>bold</b>", ""));
    ASSERT_EQ(chat.rowCount(), 4);
    EXPECT_EQ(chat.systemTranscripts().size(), 2);
    EXPECT_EQ(chat.systemTranscripts().first().emotion, "SAD");
    EXPECT_TRUE(chat.systemTranscripts().first().isFinal);
    EXPECT_EQ(chat.micTranscripts().size(), 1);
    const auto at = [&](int row, int role) { return chat.model()->index(row).data(role).toString(); };
    EXPECT_EQ(at(0, RellumoChatModel::KindRole), "notice");
    EXPECT_EQ(at(0, Qt::DisplayRole), "[Microphone started]");
    EXPECT_EQ(at(1, RellumoChatModel::ChannelRole), "system");
    EXPECT_EQ(at(2, RellumoChatModel::ChannelRole), "microphone");
    EXPECT_EQ(at(1, RellumoChatModel::IdRole), "a");
    EXPECT_EQ(at(2, RellumoChatModel::IdRole), "b");
    EXPECT_EQ(at(1, RellumoChatModel::TimeRole), "09:00:00");
    EXPECT_EQ(at(1, RellumoChatModel::MetadataLabelRole), "S1 · 1.0s · SAD");
    EXPECT_EQ(at(2, RellumoChatModel::MetadataLabelRole), "");
    EXPECT_TRUE(chat.bubbleRect(0).isEmpty()); // a notice has no bubble
    // Lets waiting layout work run before positions are read.
    drainMainQueue();

    // The bubble of the other side sits after its avatar on the left; the user's before its avatar
    // on the right.
    const QRect viewport = chat.listView()->viewport()->rect();
    const QRect theirs = chat.bubbleRect(1), theirAvatar = chat.avatarRect(1);
    const QRect mine = chat.bubbleRect(2), myAvatar = chat.avatarRect(2);
    // Checked first because an empty rectangle could pass some of the comparisons below by
    // accident.
    ASSERT_FALSE(theirs.isEmpty() || mine.isEmpty());
    EXPECT_LT(theirAvatar.right(), theirs.left());
    EXPECT_LT(theirAvatar.left(), viewport.center().x());
    EXPECT_LT(mine.right(), myAvatar.left());
    EXPECT_GT(myAvatar.right(), viewport.center().x());
    EXPECT_LE(myAvatar.right(), viewport.right());
    EXPECT_GT(chat.bubbleRect(3).top(), mine.bottom());
    // Peer text is laid out as it came, tags and all.
    EXPECT_GE(chat.bubbleRect(3).width(),
              QFontMetrics(RellumoChatBubbleDelegate::textFont()).horizontalAdvance("<b>bold</b>"));

    // Blue for the other side, green for the user: sampled inside each bubble's fill.
    const QImage picture = chat.listView()->viewport()->grab().toImage();
    // The picture is in device pixels and the rectangles in logical ones. At a ratio of 2, a point
    // 14 from the left lies at pixel 28.
    const qreal dpr = picture.devicePixelRatio();
    const auto fill = [&](const QRect &bubble) {
        // Four units in from the left edge, at half height: inside the bubble, in the margin
        // before the text.
        return picture.pixelColor(QPoint(int((bubble.left() + 4) * dpr), int(bubble.center().y() * dpr)));
    };
    // Compares colour parts with each other instead of fixed values, so a change of shade doesn't
    // break the test.
    EXPECT_GT(fill(theirs).blue(), fill(theirs).green());
    EXPECT_GT(fill(mine).green(), fill(mine).blue());

    chat.clearAll();
    EXPECT_EQ(chat.rowCount(), 0);
    EXPECT_TRUE(chat.micTranscripts().isEmpty());
    // A row that no longer exists gives an empty rectangle, so callers need not check the row
    // first.
    EXPECT_TRUE(chat.bubbleRect(1).isEmpty());
}

TEST_F(RellumoViewTest, TranscriptWindow)
{
    RellumoView &v = make();
    const QDateTime t0(QDate(2026, 1, 5), QTime(9, 0));
    // Both sides get a message at the same moment, 2 s apart from one pair to the next, so the
    // order within a pair rests on the tie rule.
    for (int i = 0; i < 13; ++i) {
        v.chatView()->addMessage(message(QString("s%1").arg(i), RLAudioChannel::system, QString("o%1").arg(i), {},
                                         t0.addSecs(2 * i)));
        v.chatView()->addMessage(message(QString("m%1").arg(i), RLAudioChannel::microphone, QString("y%1").arg(i),
                                         {}, t0.addSecs(2 * i)));
    }
    const QStringList lines = v.transcriptWindowText().split('\n');
    // Of 26 messages 24 are kept. The oldest pair, o0 and y0, falls out, so the window starts with
    // o1 and ends with y12.
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "[OTHER] o1");
    EXPECT_EQ(lines[1], "[YOU] y1"); // equal times: the other side first
    EXPECT_EQ(lines[23], "[YOU] y12");
}

TEST_F(RellumoViewTest, LiveContextCycle)
{
    RellumoView &v = make();
    startAndWait();
    // Both lists empty: no request, nothing copied, hash unchanged.
    RellumoService::shared().updateTranscript("untouched");
    // The first refresh comes 2 s after the start. The text set above is a marker in the shared
    // service, and it must survive a refresh that has nothing to send.
    clock.advance(2.0);
    drainMainQueue();
    EXPECT_EQ(liveRequests(), 0);
    EXPECT_EQ(v.lastTranscriptHash(), 0u);
    EXPECT_EQ(RellumoService::shared().conversationTranscript(), "untouched");

    // Email context is switched on while no contact is chosen, so the body must carry a null
    // address and not an empty string.
    QMap<QString, bool> filters{{"docs", false}, {"memories", true}, {"notes", false}, {"history", false},
                                {"emails", true}};
    v.contextPanelDidUpdateContextFilters(filters);
    v.chatView()->addMessage(message("a", RLAudioChannel::system, QString(30, 'x')));
    backend.liveContextReply(FakeReply::json({{"success", true}, {"feedbackSummary", "ok"}}).withDelay(0.3));
    clock.advance(1.0); // tick at 3 s
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/memory/live-context"));
    QJsonObject body = backend.liveContextRequests().last().json();
    // "[OTHER] " adds 8 characters to the 30 of the message, and the labelled text is what counts
    // for the feedback decision.
    EXPECT_EQ(body["transcript"], "[OTHER] " + QString(30, 'x'));
    EXPECT_EQ(body["generateFeedback"], true); // 38 characters with the label
    EXPECT_TRUE(body["contact_email"].isNull()); // "emails" on, no contact
    EXPECT_TRUE(body["gemini_api_key"].isNull());
    EXPECT_EQ(body["use_case"], "sales_call");
    EXPECT_EQ(body["filters"].toObject()["emails"], true);
    // The text that was sent also replaces the marker in the shared service, so both hold the same
    // transcript.
    EXPECT_EQ(RellumoService::shared().conversationTranscript(), body["transcript"].toString());
    EXPECT_TRUE(v.isFeedbackRequestInFlight());

    // The next cycle, with the first still out, asks for no feedback; any reply clears the flag.
    panel->contact = std::make_pair(QString("ann@example.com"), QString("Ann"));
    v.chatView()->addMessage(message("b", RLAudioChannel::microphone, "yes"));
    // Goes from the tick at 3 s to the one at 6 s, with the first reply still held back by its
    // delay.
    clock.advance(3.0);
    ASSERT_TRUE(backend.peer().waitForRequests(2, "/memory/live-context"));
    body = backend.liveContextRequests().last().json();
    EXPECT_EQ(body["generateFeedback"], false);
    EXPECT_EQ(body["contact_email"], "ann@example.com");
    // Both replies reach the panel, also the one whose request asked for no feedback.
    ASSERT_TRUE(waitUntil([&] { return panel->inlineFeedback.size() == 2; }));
    EXPECT_FALSE(v.isFeedbackRequestInFlight());
    EXPECT_TRUE(panel->calls.contains("widget:update:ok"));
}

TEST_F(RellumoViewTest, LiveContextReplies)
{
    RellumoView &v = make();
    startAndWait();
    v.chatView()->addMessage(message("a", RLAudioChannel::system, "hello there"));

    backend.liveContextReply(FakeReply::json({{"success", false}, {"error", "quota"}}));
    clock.advance(2.0);
    // A refused reply changes nothing on the panel, so the log line is the sign that it has been
    // read.
    ASSERT_TRUE(waitUntil([&] {
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.message.startsWith("Response keys: "))
                return true;
        return false;
    }));
    drainMainQueue();
    EXPECT_TRUE(panel->liveContext.isEmpty());
    EXPECT_TRUE(panel->inlineFeedback.isEmpty());

    backend.liveContextReply(FakeReply::json({{"success", true}}));
    // From the first refresh at 2 s to the tick at 3 s, which sends the same conversation again
    // and gets the new reply.
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return panel->inlineFeedback.size() == 1; }));
    // A success without a summary still reaches the panel, as an empty text and an empty list, but
    // leaves the widget alone.
    EXPECT_EQ(panel->inlineFeedback.first(), qMakePair(QString(), QStringList()));
    EXPECT_FALSE(panel->calls.join(",").contains("widget:update"));
    const int live = int(panel->calls.indexOf("updateWithLiveContext"));
    EXPECT_LT(live, int(panel->calls.indexOf("updateInlineFeedback")));
}

TEST_F(RellumoViewTest, ContactContextEncodesEveryQueryValue)
{
    RellumoView &v = make();
    backend.contactContextReply(FakeReply::json({{"success", true}, {"relationship", "client"}}));
    // The values hold characters with a meaning of their own in a URL: an unencoded & would split
    // the name in two, # would end the query, and + may be read as a space.
    v.contextPanelDidSelectContact("a+b@example.com", "Smith & Sons = #1");
    ASSERT_TRUE(waitUntil([&] { return panel->contactContexts.size() == 1; }));
    const CapturedRequest request = backend.peer().requests("/memory/contact-context").first();
    // Three parts after decoding show that the & and = inside the name did not make further ones.
    EXPECT_EQ(request.query.queryItems().size(), 3);
    // Compared on the raw target, since a decoded query would no longer show how the values were
    // sent.
    EXPECT_TRUE(request.target.contains("email=a%2Bb%40example.com"));
    EXPECT_TRUE(request.target.contains("name=Smith%20%26%20Sons%20%3D%20%231"));
    EXPECT_EQ(panel->contactContexts.first().first, "a+b@example.com");
}

class RellumoDocumentCacheTest : public ::testing::Test {
protected:
    // The path serves as the file's id, so it is also the key under which the cache keeps the
    // content.
    RLAttachedFile local(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return RLAttachedFile{path, name, QUrl::fromLocalFile(path), content.size(), RLAttachedFileSource::local,
                              true, std::nullopt};
    }
    // With withId false the file keeps its general id but has no Drive id to fetch by.
    RLAttachedFile drive(const QString &id, const QString &name, bool withId = true)
    {
        return RLAttachedFile{id, name, QUrl("drive://" + id + "/x"), 1, RLAttachedFileSource::drive, true,
                              withId ? std::optional<QString>(id) : std::nullopt};
    }
    // The first call starts the loading and its result is ignored; after the wait, the second call
    // answers from the cache.
    QJsonArray payloadWhenSettled(const QList<RLAttachedFile> &files)
    {
        cache.documentsPayload(true, files, {}, "device_0123456789abcdef");
        EXPECT_TRUE(waitUntil([&] {
            for (const RLAttachedFile &f : files)
                if (cache.isLoading(f.id))
                    return false;
            return true;
        }));
        return cache.documentsPayload(true, files, {}, "device_0123456789abcdef");
    }

    QTemporaryDir dir;
    FakeBackend backend;
    RellumoDocumentCache cache;
};

TEST_F(RellumoDocumentCacheTest, LocalFiles)
{
    const QString longText = QString(2000, 'a');
    // Five kinds of file: a binary type with its extension in capitals, a type that isn't sent, a
    // text over the length limit, a text with bytes that are not valid UTF-8, and a PDF.
    const QList<RLAttachedFile> files{local("deck.PPTX", "PK\x03\x04"), local("notes.rtf", "{\\rtf1}"),
                                      local("long.md", longText.toUtf8()), local("bad.txt", "ok \xff\xfe bad"),
                                      local("doc.pdf", "%PDF-1.4")};
    // Docs filter off: nothing read.
    EXPECT_TRUE(cache.documentsPayload(false, files, {}, "d").isEmpty());
    EXPECT_FALSE(cache.isCached(files[0].id) || cache.isLoading(files[0].id));

    const QJsonArray docs = payloadWhenSettled(files);
    // Three of five are sent, in the order given: deck.PPTX, long.md and doc.pdf. The files left
    // out leave no gap in the list.
    ASSERT_EQ(docs.size(), 3);
    EXPECT_EQ(docs[0].toObject()["mime_type"], RellumoDocumentCache::pptxMimeType);
    // Binary files travel as base64 with their text content empty; the four bytes here become
    // UEsDBA==.
    EXPECT_EQ(docs[0].toObject()["content_bytes"], QString::fromLatin1(QByteArray("PK\x03\x04").toBase64()));
    EXPECT_EQ(docs[0].toObject()["content"], "");
    // 2000 characters are cut to 1800.
    EXPECT_EQ(docs[1].toObject()["content"].toString().size(), 1800);
    EXPECT_EQ(docs[2].toObject()["mime_type"], "application/pdf");
    EXPECT_TRUE(cache.isCached(files[1].id)); // rtf: cached empty, never sent
    bool failedLine = false;
    for (const LogEntry &e : Logger::shared().getEntries())
        failedLine |= e.source == "Files" && e.message == "Failed to read text file: bad.txt";
    EXPECT_TRUE(failedLine);
}

TEST_F(RellumoDocumentCacheTest, LargeLocalFileIsCachedEmpty)
{
    QFile f(dir.filePath("huge.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte over the limit, made by resizing, so the test need not write that much data.
    ASSERT_TRUE(f.resize(RellumoDocumentCache::maxLocalFileBytes + 1));
    f.close();
    // The size field says 0, so the limit can't be taken from there; the file itself has to be
    // measured.
    const RLAttachedFile file{f.fileName(), "huge.txt", QUrl::fromLocalFile(f.fileName()), 0,
                              RLAttachedFileSource::local, true, std::nullopt};
    EXPECT_TRUE(payloadWhenSettled({file}).isEmpty());
    // Cached as empty, so the file counts as done and doesn't stay in the loading state.
    EXPECT_TRUE(cache.isCached(file.id));
}

TEST_F(RellumoDocumentCacheTest, DriveFiles)
{
    // Bytes go to the binary cache just when their base64 is well formed. A stray * or a line
    // break rejects them, and the text content of the reply is used instead. A failed reply is
    // cached as empty text.
    struct Case {
        const char *name;
        QJsonObject reply;
        bool binary;
        QString content;
    } cases[] = {
        {"binary", {{"success", true}, {"contentBytes", "aGVsbG8="}, {"mimeType", "application/pdf"}}, true, ""},
        {"invalid base64", {{"success", true}, {"contentBytes", "a*b="}, {"content", "fallback"}}, false, "fallback"},
        {"line break", {{"success", true}, {"contentBytes", "aGVs\nbG8="}, {"content", "text"}}, false, "text"},
        {"failed", {{"success", false}}, false, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        backend.driveFileReply(FakeReply::json(c.reply).withDelay(0.2));
        const RLAttachedFile file = drive(QString("id%1").arg(n++), c.name);
        cache.ensureFileContentCached({file}, {}, "device_0123456789abcdef");
        cache.ensureFileContentCached({file}, {}, "device_0123456789abcdef"); // one fetch at a time
        ASSERT_TRUE(waitUntil([&] { return cache.isCached(file.id); })) << c.name;
        EXPECT_EQ(cache.fileBinaryCache().contains(file.id), c.binary) << c.name;
        EXPECT_EQ(cache.fileContentCache().value(file.id), c.content) << c.name;
    }
    // Eight calls for four files made four requests, so a call during a running fetch doesn't
    // start another.
    EXPECT_EQ(backend.requestsUnder("/drive/file/").size(), 4);

    // Without a Drive id: cached empty, never fetched.
    cache.ensureFileContentCached({drive("noid", "x", false)}, {}, "d");
    // No wait is needed here, because nothing has to be fetched.
    EXPECT_TRUE(cache.isCached("noid"));
    EXPECT_EQ(backend.requestsUnder("/drive/file/").size(), 4);

    // Both path segments and the MIME type are encoded.
    cache.ensureFileContentCached({drive("a/b", "y")}, {{"a/b", "application/x+y"}}, "dev/1");
    ASSERT_TRUE(backend.peer().waitForRequests(5));
    // Unencoded, the slash in "a/b" or "dev/1" would add a path segment and so name another
    // resource. The MIME type comes from the map, looked up by the file's id.
    EXPECT_EQ(backend.requestsUnder("/drive/file/").last().target, "/drive/file/dev%2F1/a%2Fb?mimeType=application%2Fx%2By");
}

} // namespace
