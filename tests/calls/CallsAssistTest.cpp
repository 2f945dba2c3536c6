/*
 * Runs calls in the Calls tab, and one in the home view, against fakes and checks how the in-call
 * assistant starts, takes turns and is torn down. A typical test scripts the speech reply first,
 * feeds one audio segment through the rig, then waits until that channel is unlocked before it
 * reads the transcript. The feedback loop, panel, profiles, log and notification center are shared
 * singletons, so state can outlive a view and several tests check what a new call finds there.
 * Timed steps are driven by advancing the fake clock, and work posted to the main queue has to be
 * drained before its effects are checked.
 */
#include "calls/CallsAssistRig.h"

#include "calls/CallRecorder.h"
#include "calls/EmbeddedVideoCallView.h"
#include "core/NotificationCenter.h"
#include "design/Symbols.h"
#include "incall/RellumoTranscriber.h"
#include "support/FakeAacWriter.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Assist = CallsAssistRig;

// Leaves the metadata key out when there is none, so the reply carries no labels at all rather
// than an empty object. The text goes in untrimmed, which lets a test check what the receiving
// side strips.
FakeReply said(const QString &text, const QJsonObject &metadata = {})
{
    QJsonObject reply{{"transcript", text}};
    if (!metadata.isEmpty())
        reply.insert("metadata", metadata);
    return FakeReply::json(reply);
}

// std::nullopt means that the label is absent, an empty QString that it is present but blank. The
// profile test needs both forms.
RLTranscriptionMetadata labels(std::optional<QString> emotion, std::optional<QString> intent)
{
    RLTranscriptionMetadata m;
    m.emotion = std::move(emotion);
    m.intent = std::move(intent);
    return m;
}

} // namespace

TEST_F(Assist, JoiningStartsTheAssistantAndBothSidesTurnIntoTheRunningTranscript)
{
    int started = 0;
    // Registered before the view exists so that no start can be missed. The lambda refers to a
    // local counter, which is why the token is kept and the observer removed at the end.
    const auto token = NotificationCenter::defaultCenter().addObserver("CallStartedWithRellumo", [&](const Notification &n) {
        EXPECT_TRUE(n.userInfo.isEmpty());
        ++started;
    });
    makeView();
    callAndCapture("bob");
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(view->rellumoBadge->isHidden());
    EXPECT_TRUE(InCallAssistPanel::shared().isActive());
    EXPECT_EQ(InCallAssistPanel::shared().callerName(), "bob");
    EXPECT_TRUE(InCallAssistPanel::shared().receivesServiceFeedback());
    EXPECT_TRUE(RellumoService::shared().isRunning());
    EXPECT_EQ(RellumoService::shared().useCase, RLRellumoUseCase::meeting);
    EXPECT_TRUE(callsLog().contains("Rellumo activated for in-call assistance"));
    // Both sides can be running before this line is logged, so it is polled for. The two per-side
    // lines are then checked without waiting, as they are expected to be there by that time.
    ASSERT_TRUE(waitUntil([&] { return callsLog().contains("In-call audio capture started"); }));
    EXPECT_TRUE(callsLog().contains("In-call capture started: microphone"));
    EXPECT_TRUE(callsLog().contains("In-call capture started: system"));

    speech.replyWith(said("  Can we meet on Friday? \n"));
    // The rig feeds 1 loud, 40 silent and then 7959 more silent samples: 8000 in all, which is 0.5
    // s at 16000 Hz.
    micSegment();
    awaitOutcome(1, RLAudioChannel::microphone);
    speech.replyWith(said("Friday works for me."));
    systemSegment();
    // The count runs over the whole test and over both channels: the microphone segment was
    // request 1, so this system segment is request 2.
    awaitOutcome(2, RLAudioChannel::system);
    EXPECT_EQ(transcript(), "[You] Can we meet on Friday?\n[Other] Friday works for me.");
    EXPECT_EQ(InCallAssistPanel::shared().recentTranscriptLines().size(), 2);

    speech.replyWith(said("Great, see you then."));
    micSegment();
    awaitOutcome(3, RLAudioChannel::microphone);
    // Turns stand in the order in which their results arrived, one per line. A second [You] turn
    // gets its own line and is not joined to the first.
    EXPECT_EQ(transcript(), "[You] Can we meet on Friday?\n[Other] Friday works for me.\n[You] Great, see you then.");
    EXPECT_TRUE(callsLog().contains("In-call [Other]: Friday works for me."));

    // The end stops the capture and puts the assistant to rest; the transcript went out first.
    view->endCallClicked();
    ASSERT_TRUE(waitUntil([&] { return backend.callTranscripts().size() == 1; }));
    // The request must carry the full text even though the shared transcript is already empty a
    // few lines below, so the text has to be taken before the teardown clears it.
    EXPECT_EQ(backend.callTranscripts().first().json().value("transcript").toString(),
        "[You] Can we meet on Friday?\n[Other] Friday works for me.\n[You] Great, see you then.");
    EXPECT_FALSE(view->inCallAudioEngine);
    EXPECT_FALSE(view->inCallTranscriber);
    EXPECT_FALSE(system.isRunning());
    EXPECT_TRUE(transcript().isEmpty());
    EXPECT_FALSE(RellumoService::shared().isRunning());
    EXPECT_FALSE(InCallAssistPanel::shared().isActive());
    EXPECT_TRUE(view->rellumoBadge->isHidden());
    // Positions in the log stand for the order of the teardown: summary request, capture stopped,
    // assistant at rest. Clearing the assistant first would leave the summary without its words.
    const QStringList log = callsLog();
    EXPECT_LT(log.indexOf(QRegularExpression("^Post-call summary requested")), log.indexOf("In-call audio capture stopped"));
    EXPECT_LT(log.indexOf("In-call audio capture stopped"), log.indexOf("Rellumo deactivated — call ended"));
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(Assist, TheAssistantStartsOnTheCallsOwnWords)
{
    // Left by a capture in the Rellumo tab.
    RellumoService &feedback = RellumoService::shared();
    // The loop is shared with other captures, so all three kinds of leftovers are planted before
    // the call: words, pinned items and documents. Without a reset at the start they would mix
    // into this call's feedback.
    feedback.updateTranscript("[YOU] words of an earlier capture");
    feedback.pinnedItems = QJsonArray{QJsonObject{{"id", "p"}, {"detail", "pinned"}}};
    feedback.documentsPayload = QJsonArray{QJsonObject{{"id", "d"}, {"name", "d.txt"}, {"content", "x"}}};
    makeView();
    callAndCapture();
    ASSERT_TRUE(feedback.isRunning());
    EXPECT_TRUE(transcript().isEmpty());
    EXPECT_TRUE(feedback.pinnedItems.isEmpty());
    EXPECT_TRUE(feedback.documentsPayload.isEmpty());
    view->endCallClicked();
    ASSERT_TRUE(waitUntil([&] { return !feedback.isRunning(); }));
}

TEST_F(Assist, AJoinThePageReportsFailedStopsCaptureAndTranscription)
{
    makeView();
    callAndCapture("bob");
    ASSERT_TRUE(waitUntil([&] { return callsLog().contains("In-call audio capture started"); }));
    ASSERT_FALSE(webViews.isEmpty());
    // The page reports through a text message: a "join-failed:" prefix, then the reason. The
    // checks below follow without any wait, so the whole teardown has to be finished when this
    // call returns.
    webViews.last()->postFromPage("join-failed:Twilio is not defined");
    EXPECT_FALSE(view->inCallAudioEngine);
    EXPECT_FALSE(view->inCallTranscriber);
    EXPECT_FALSE(system.isRunning());
    EXPECT_FALSE(RellumoService::shared().isRunning());
    EXPECT_FALSE(InCallAssistPanel::shared().isActive());
    EXPECT_TRUE(view->rellumoBadge->isHidden());
    // The backend hears that the call is over; the page stays to offer Leave.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
    EXPECT_TRUE(view->videoContainer->isVisible());
    EXPECT_FALSE(view->leaveButton->isHidden());
    view->leaveButton->click();
    EXPECT_TRUE(view->mainContent->isVisible());
    // A call that never joined has no post-call summary.
    EXPECT_FALSE(callsLog().filter(QRegularExpression("^Post-call summary requested")).size() > 0);
}

// What the application does on the call notifications (its delegate lives outside this area): the
// in-call panel and its feedback loop on "CallConnected", the panel dismissed on "CallEnded".
struct LiveCallGlue {
    // Tokens of both observers, kept so that the destructor can take them off again.
    QList<NotificationCenter::Token> observers;

    explicit LiveCallGlue(UserNotifications &)
    {
        auto &center = NotificationCenter::defaultCenter();
        observers << center.addObserver(CallNotifications::callConnected, [](const Notification &n) {
            InCallAssistPanel::shared().show(n.userInfo.value("callerName").toString());
            // The view that holds the call starts the same shared loop, so it is started here only
            // when it is still at rest.
            if (!RellumoService::shared().isRunning())
                RellumoService::shared().start();
        });
        observers << center.addObserver(CallNotifications::callEnded,
            [](const Notification &) { InCallAssistPanel::shared().dismissPanel(); });
    }
    // The notification center outlives this object. Observers left behind would go on showing the
    // panel for calls in later tests.
    ~LiveCallGlue()
    {
        for (NotificationCenter::Token t : observers)
            NotificationCenter::defaultCenter().removeObserver(t);
    }
};

// An answered call whose page cannot join: the floating assistant, shown when the call connected
// and asked for again by the view that holds the call, goes and stays gone; the view offers Leave
// in words, not with the hang-up phone.
TEST_F(Assist, AnAnsweredCallThatCannotJoinLeavesNoAssistantBehind)
{
    system.setAvailable(false); // no capture: the panel alone is at stake
    makeView();
    LiveCallGlue app(notifications);
    InCallAssistPanel &panel = InCallAssistPanel::shared();
    // Checks at several moments because a delayed request could bring the panel back after it was
    // dismissed. The steps add up, so it looks at 0, 0.3, 0.8, 2.8 and 12.8 s. At the end the loop
    // must have let go of its floating delegate too.
    const auto panelGone = [&](const char *where) {
        SCOPED_TRACE(where);
        for (const double step : {0.0, 0.3, 0.5, 2.0, 10.0}) {
            clock.advance(step);
            drainMainQueue();
            EXPECT_FALSE(panel.isActive()) << step;
        }
        EXPECT_FALSE(panel.isVisible());
        EXPECT_FALSE(RellumoService::shared().floatingDelegate.lock());
    };

    {
        SCOPED_TRACE("Calls tab");
        view->showIncomingCall({"room-tab", "device_c", "Cleo"});
        view->answerCallClicked();
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return view->isInCall;
        }));
        // The assistant is on its way for the call; the page fails at once, as it does offline.
        EXPECT_TRUE(view->rellumoBadge->isVisible());
        ASSERT_FALSE(webViews.isEmpty());
        webViews.last()->postFromPage("join-failed:Twilio is not defined");
        EXPECT_EQ(view->statusLabel->text(), "❌ Call failed: Twilio is not defined");
        panelGone("Calls tab");
        // Leave is a word on the bar; the round phone is gone with the other call controls.
        ASSERT_TRUE(view->leaveButton->isVisible());
        EXPECT_EQ(view->leaveButton->text(), "Leave");
        EXPECT_TRUE(view->leaveButton->icon().isNull());
        // The missing icon alone would not rule out a symbol still assigned to the button, so the
        // symbol's name is checked as well.
        EXPECT_TRUE(Symbols::symbolName(view->leaveButton).isEmpty());
        EXPECT_FALSE(view->endCallOverlayBtn->isVisible());
        view->leaveButton->click();
        EXPECT_FALSE(view->isInCall);
        // The home view's call below goes through the same service, so the first call gets its
        // settle delay before the next one is answered.
        clock.advance(CallService::settleDelay);
        drainMainQueue();
    }
    {
        SCOPED_TRACE("Home");
        auto writers = FakeAacWriter::install();
        // The destructor runs on every way out of the block, including the early return of a
        // failed ASSERT. It is declared before the home view and so runs after that view is
        // destroyed, when the view can no longer use the fake writer.
        struct Cleanup {
            ~Cleanup()
            {
                FakeAacWriter::uninstall();
                FakeAacWriter::removeRecordings();
            }
        } cleanup;
        EmbeddedVideoCallView home(*service);
        home.resize(398, 298);
        QStringList failed;
        home.onJoinFailed = [&](const QString &reason) { failed << reason; };
        std::optional<QString> token;
        // The answer arrives later through the callback. A failed answer without a token would
        // leave the optional empty, and the wait below would run out.
        service->answerCall("room-home", [&](std::optional<QString> t, std::optional<CallError>) { token = t; });
        ASSERT_TRUE(waitUntil([&] { return token.has_value(); }));
        drainMainQueue();
        // Answering is enough to bring the panel up through the glue, before the home view has
        // been given the call. The failure below therefore has a panel to remove that the view did
        // not show first.
        ASSERT_TRUE(panel.isActive());
        home.startCall(*token, "room-home", "Cleo");
        // The newest page now belongs to the home view; the Calls tab's page was added to the list
        // earlier.
        webViews.last()->postFromPage("join-failed:Twilio is not defined");
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first(), "Twilio is not defined");
        // The count includes the end of the tab's call above, so the second request is the one for
        // this room.
        ASSERT_TRUE(backend.peer().waitForRequests(2, "/calls/end"));
        EXPECT_EQ(backend.callRequests("end").last().json().value("roomName").toString(), "room-home");
        panelGone("Home");
        home.endCallButton->click();
    }
}

TEST_F(Assist, EachResultIsTrimmedSkippedOrLoggedAndAlwaysFreesItsChannel)
{
    makeView();
    callAndCapture();
    // The speech service keeps its answers: each outcome below is the one handed in.
    speech.replyWith(FakeReply::json({{"transcript", "never"}}).withDelay(-1));
    // The first 60 characters end with "sixty", so the log loses the last ten, ": 12345678", while
    // the transcript keeps them.
    const QString longTurn = QString("Seventy characters of speech that the log line cuts at sixty: 12345678");
    ASSERT_EQ(longTurn.size(), 70);
    // The cases put the limit between "." and "..": once trimmed, a lone dot or nothing at all is
    // skipped, and two dots are kept as a turn.
    struct Case {
        QString text;
        RLAudioChannel channel;
        QString line; // the transcript's new line; empty: skipped
    } cases[] = {
        {"  spaced out \n", RLAudioChannel::microphone, "[You] spaced out"},
        {" . ", RLAudioChannel::system, {}},
        {"\n\t ", RLAudioChannel::microphone, {}},
        {".", RLAudioChannel::microphone, {}},
        {"..", RLAudioChannel::system, "[Other] .."},
        {longTurn, RLAudioChannel::system, "[Other] " + longTurn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The engine holds the channel until the outcome of its segment.
        c.channel == RLAudioChannel::microphone ? micSegment() : systemSegment();
        // The service never answers here, so the lock stays until the test hands in an outcome.
        // That makes the release below the work of this one call.
        ASSERT_TRUE(engine().isLocked(c.channel));
        const QString before = transcript();
        const int lines = InCallAssistPanel::shared().recentTranscriptLines().size();
        // The view takes results only for a transcriber of its present call, so that pointer has
        // to be passed along. The channel must come free for skipped text too, or that side could
        // not send its next segment.
        view->transcriberDidTranscribe(view->inCallTranscriber.get(), c.text, c.channel, {});
        EXPECT_FALSE(engine().isLocked(c.channel));
        if (c.line.isEmpty()) {
            EXPECT_EQ(transcript(), before);
            EXPECT_EQ(InCallAssistPanel::shared().recentTranscriptLines().size(), lines);
        } else {
            // The first turn stands alone; each later one is set off by a newline, so a skipped
            // result leaves no blank line behind.
            EXPECT_EQ(transcript(), before.isEmpty() ? c.line : before + "\n" + c.line);
        }
    }
    // The log keeps the first 60 characters; the transcript has the whole turn.
    EXPECT_TRUE(callsLog().contains("In-call [Other]: " + longTurn.left(60)));
    EXPECT_TRUE(transcript().endsWith(longTurn));
}

TEST_F(Assist, EmotionAndIntentTogetherFeedTheProfileAndRedrawThePanelsMoodBadge)
{
    makeView();
    callAndCapture();
    BehavioralProfileManager &profiles = BehavioralProfileManager::shared();
    // An absent or empty intent, or an absent emotion, is enough to leave the profile alone. Just
    // the last case has both labels and adds one segment.
    struct Case {
        RLTranscriptionMetadata meta;
        bool feeds;
    } cases[] = {
        {labels("EMOTION_ANGRY", std::nullopt), false},
        {labels("EMOTION_ANGRY", QString()), false},
        {labels(std::nullopt, "INTENT_QUESTION"), false},
        {labels("EMOTION_ANGRY", "INTENT_COMPLAINT"), true},
    };
    for (const Case &c : cases) {
        // Changes still pending from the case before must land before the count is read, or they
        // would be credited to this case. The badge is cleared for the same reason: text found in
        // it later was drawn for this case.
        profiles.waitForPendingChanges();
        drainMainQueue();
        const qint64 before = profiles.systemProfile().segmentCount;
        InCallAssistPanel::shared().moodBadgeLabel()->clear();
        view->transcriberDidTranscribe(view->inCallTranscriber.get(), "Why is it late?", RLAudioChannel::system, c.meta);
        // The profile has to take in the change first; draining the main queue after that lets the
        // panel redraw its badge. The other way round, the checks could run before the redraw.
        profiles.waitForPendingChanges();
        drainMainQueue();
        EXPECT_EQ(profiles.systemProfile().segmentCount, before + (c.feeds ? 1 : 0));
        // The turn reaches the transcript either way.
        EXPECT_TRUE(transcript().endsWith("[Other] Why is it late?"));
        if (c.feeds) {
            EXPECT_FALSE(InCallAssistPanel::shared().moodBadgeLabel()->text().isEmpty());
        }
    }
}

TEST_F(Assist, AFailedSystemTranscriptionFreesTheSideForItsNextSegment)
{
    makeView();
    callAndCapture();
    speech.replyWith(FakeReply::json({{"error", "model crashed"}}, 500));
    systemSegment();
    // A failed request counts like any other, so the numbers go on from 1 to 4 through this test.
    // The wait ends only when the channel is unlocked, so a failure that kept the lock would show
    // up here as a timeout.
    awaitOutcome(1, RLAudioChannel::system);
    EXPECT_TRUE(transcript().isEmpty());
    EXPECT_TRUE(callsLog().contains("In-call ASR error (system): model crashed"));

    speech.replyWith(said("Second try worked."));
    systemSegment();
    awaitOutcome(2, RLAudioChannel::system);
    EXPECT_EQ(transcript(), "[Other] Second try worked.");

    // Nothing recognised ("." is too little) is a failure that frees the side too.
    speech.replyWith(said(" . "));
    systemSegment();
    awaitOutcome(3, RLAudioChannel::system);
    speech.replyWith(said("And again."));
    systemSegment();
    awaitOutcome(4, RLAudioChannel::system);
    // Four segments leave two lines: neither the error nor the lone dot adds a turn or an empty
    // line.
    EXPECT_EQ(transcript(), "[Other] Second try worked.\n[Other] And again.");
}

TEST_F(Assist, WithoutSystemAudioTheCallGetsBadgePanelAndLoopButNoTurns)
{
    system.setAvailable(false);
    makeView();
    call();
    // The rig's callAndCapture cannot be used here, since it waits for a capture that will not
    // start. The log line marks the moment when the view has decided to go on without one.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return callsLog().contains("No system audio to capture: in-call assistance without transcripts");
    }));
    EXPECT_FALSE(view->rellumoBadge->isHidden());
    EXPECT_TRUE(InCallAssistPanel::shared().isActive());
    EXPECT_TRUE(RellumoService::shared().isRunning());
    // No engine exists in this call, so the rig's engine(), which dereferences the pointer, must
    // not be used here.
    EXPECT_FALSE(view->inCallAudioEngine);
    // The microphone would be available, yet it is not opened either: without the system side
    // there is no capture at all. The system fake is asked for its availability and nothing more.
    EXPECT_EQ(mics.enginesCreated(), 0);
    EXPECT_EQ(system.calls(), QStringList{"isAvailable"});
    view->endCallClicked();
    // The stop is logged even though no capture ran. With no turns there is nothing to send for a
    // summary, which the next line records.
    EXPECT_TRUE(callsLog().contains("In-call audio capture stopped"));
    EXPECT_TRUE(callsLog().contains("Post-call: no transcript to summarize"));
    EXPECT_TRUE(speech.pcmRequests().isEmpty());
}

TEST_F(Assist, ACaptureThatCannotStartLeavesTheCallRunning)
{
    mics.setStartError("no input device");
    makeView();
    call();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        // Only the start of the line is compared, because the reason for the failure follows it.
        for (const QString &line : callsLog())
            if (line.startsWith("In-call audio capture failed: "))
                return true;
        return false;
    }));
    EXPECT_TRUE(view->isInCall);
    EXPECT_TRUE(InCallAssistPanel::shared().isActive());
    EXPECT_TRUE(RellumoService::shared().isRunning());
}

TEST_F(Assist, ALateOutcomeOfAnEndedCallReachesNoLaterCall)
{
    makeView();
    callAndCapture();
    // The delay keeps the reply on its way while the first call ends and the second one begins.
    speech.replyWith(said("Words from the first call.").withDelay(0.5));
    micSegment();
    ASSERT_TRUE(speech.peer().waitForRequests(1, "/transcribe/pcm"));
    // Taken before the call ends, because the view gives up its own pointer then. A weak pointer
    // does not keep the transcriber alive, so it can show later that nothing else does.
    const std::weak_ptr<RellumoTranscriber> first = view->inCallTranscriber;
    view->endCallClicked();
    clock.advance(CallService::settleDelay);
    drainMainQueue();
    callAndCapture("carol");
    // The first call's transcriber is gone with its call: its reply lands nowhere.
    EXPECT_TRUE(first.expired());
    // Waits until the late reply has really been delivered. Without this, the checks below could
    // pass merely because the words had not arrived yet.
    ASSERT_TRUE(speech.peer().waitForExchanges(1, "/transcribe/pcm"));
    EXPECT_TRUE(transcript().isEmpty());
    EXPECT_EQ(InCallAssistPanel::shared().callerName(), "carol");
    EXPECT_TRUE(InCallAssistPanel::shared().recentTranscriptLines().isEmpty());
}

// A long call in which both sides talk and the speech service sometimes fails or hears nothing:
// the system side goes on being transcribed to the end.
TEST_F(Assist, ALongTwoSidedCallKeepsTranscribingTheSystemSide)
{
    makeView();
    callAndCapture();
    QStringList expected;
    int requests = 0;
    // Of the 24 system turns, 12 succeed, 6 fail and 6 come back empty. The microphone speaks on
    // every third turn, 8 times, so there are 32 requests and 20 expected lines. As 3 and 4 share
    // no factor, microphone turns follow each kind of system outcome: success on turn 0, empty on
    // 3, failure on 9.
    for (int turn = 0; turn < 24; ++turn) {
        SCOPED_TRACE(turn);
        const QString other = QString("Other turn %1.").arg(turn);
        switch (turn % 4) {
        case 0:
        case 2:
            speech.replyWith(said(other));
            expected << "[Other] " + other;
            break;
        case 1:
            speech.replyWith(FakeReply::json({{"error", "busy"}}, 503));
            break;
        case 3:
            speech.replyWith(said(""));
            break;
        }
        systemSegment();
        // One counter serves both channels, because the service counts requests without regard to
        // the side they came from.
        awaitOutcome(++requests, RLAudioChannel::system);
        if (turn % 3 == 0) {
            const QString mine = QString("My turn %1.").arg(turn);
            speech.replyWith(said(mine));
            micSegment();
            awaitOutcome(++requests, RLAudioChannel::microphone);
            expected << "[You] " + mine;
        }
        // Moves the clock between turns, 24 s in all, so that timed work gets its chance to run
        // during the call.
        clock.advance(1.0);
        drainMainQueue();
    }
    EXPECT_EQ(transcript(), expected.join("\n"));
    EXPECT_EQ(pcmRequests(), requests);
    EXPECT_FALSE(engine().isLocked(RLAudioChannel::system));
}

TEST_F(Assist, RendersTheCallWithItsBadgeAndPanel)
{
    system.setAvailable(false);
    makeView();
    call("Ana");
    // A result that names no transcriber is dropped, although a call is running and the text
    // itself would be long enough.
    view->transcriberDidTranscribe(nullptr, "ignored: no transcriber of this call", RLAudioChannel::system, {});
    EXPECT_TRUE(transcript().isEmpty());
    // There is no capture to produce turns, so they are put in by hand. The loop's transcript and
    // the panel's lines are filled by separate calls.
    RellumoService::shared().appendTurn("You", "Shall we sign on Friday?");
    InCallAssistPanel::shared().addTranscriptLine("You", "Shall we sign on Friday?");
    InCallAssistPanel::shared().addTranscriptLine("Other", "Friday works, send the draft first.");
    drainMainQueue();
    // Unless the variable names a folder, the widgets are still drawn and checked but no image is
    // written.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    for (QWidget *w : {static_cast<QWidget *>(view.get()), static_cast<QWidget *>(&InCallAssistPanel::shared())}) {
        const QImage image = w->grab().toImage();
        ASSERT_FALSE(image.isNull());
        if (!dir.isEmpty() && QDir().mkpath(dir))
            image.save(dir + "/calls-assist-" + (w == view.get() ? "call" : "panel") + ".png");
    }
    // The badge sits inside the call area, over the page.
    const QRect badge = view->rellumoBadge->geometry();
    EXPECT_FALSE(badge.isEmpty());
    EXPECT_TRUE(view->rellumoBadge->parentWidget()->rect().contains(badge));
    EXPECT_TRUE(view->rellumoBadge->isVisible());
}

// The sound server goes away during a call: 2 s later, while the system side still reconnects, the
// in-call panel says that the other side cannot be heard, and why; the line goes when the side is
// back by itself, and when the call ends.
TEST_F(Assist, ASystemSideThatStaysAwayIsShownOnThePanelUntilItIsBack)
{
    makeView();
    callAndCapture();
    // Counts failed reconnections from the log; each match adds 1. The test uses it to know that
    // an attempt has finished, which the clock alone does not tell.
    auto failures = [] {
        int n = 0;
        for (const LogEntry &e : Logger::shared().getEntries())
            n += e.message.startsWith("❌ System audio reconnection failed: ");
        return n;
    };
    // The label belongs to the shared panel and not to a call, so the pointer stays usable across
    // both calls of this test.
    QLabel *notice = InCallAssistPanel::shared().audioNoticeLabel();
    EXPECT_TRUE(notice->isHidden());
    ASSERT_TRUE(system.serverGone("Connection terminated"));
    drainMainQueue();
    // The first reconnection is due 0.5 s after the loss and fails while the server is away. Its
    // result is awaited before the clock moves on, so that the notice has a reason to show.
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return failures() == 1;
    }));
    // 0.5 + 1.4 = 1.9 s since the loss, just short of the 2 s limit, so the panel stays quiet. The
    // next 0.1 s reaches it.
    clock.advance(1.4);
    drainMainQueue();
    EXPECT_TRUE(notice->isHidden());
    clock.advance(0.1);
    drainMainQueue();
    // The reason is that of the failed reconnection, "Connection refused", not the "Connection
    // terminated" that began the outage.
    EXPECT_EQ(notice->text(), "⚠️ Can't hear the other side: The sound server is not available (Connection refused).");
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(callsLog().contains("In-call system audio lost: The sound server is not available (Connection refused)."));

    system.serverBack();
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return notice->isHidden();
    }));
    EXPECT_TRUE(system.isRunning());
    // A second outage puts the notice up again, so that the end of the call, and not a recovery,
    // has to remove it.
    ASSERT_TRUE(system.serverGone("Connection terminated"));
    drainMainQueue();
    clock.advance(2.0);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !notice->isHidden();
    }));

    // The call's end ends the capture and its notices with it.
    view->endCallClicked();
    clock.advance(CallService::settleDelay);
    drainMainQueue();
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(notice->text().isEmpty());
    // With the server back, a new call must start with no notice left over from the one before.
    system.serverBack();
    callAndCapture("carol");
    EXPECT_TRUE(notice->isHidden());
}
