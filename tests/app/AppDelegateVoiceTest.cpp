#include "core/Dispatch.h"
#include "AppHarness.h"

#include "core/NotificationCenter.h"
#include "design/DesignColors.h"
#include "support/Gate.h"

#include <QThread>
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QThreadPool>

namespace {

QString icon(AppHarness &h)
{
    return h.app->statusItem()->property("symbolName").toString();
}

TranscriptionResult result(QString text, QString mode, QString transcript = "what I said")
{
    TranscriptionResult r;
    r.text = std::move(text);
    r.mode = std::move(mode);
    r.transcript = std::move(transcript);
    return r;
}

// Ends the stream of the current press with the given outcome and waits until it is handled.
void finish(AppHarness &h, std::optional<TranscriptionResult> r, QString error = {})
{
    const int completed = h.count("completeRequest");
    const int statuses = int(h.statuses.size());
    h.transcriptionDone(std::move(r), std::move(error));
    waitUntil([&] { return h.count("completeRequest") > completed; });
    waitUntil([&] { return h.statuses.size() > statuses && !h.statuses.last().first.startsWith("📝"); });
    drainMainQueue();
}

} // namespace

TEST(AppDelegateVoice, StatusLineAndIconThroughOneRequest)
{
    AppHarness h;
    h.activeRequests = 1; // an earlier request still streams
    h.launchReady();
    h.keyTap.press();
    drainMainQueue();
    EXPECT_TRUE(h.app->isRecording);
    EXPECT_EQ(icon(h), "mic.circle.fill");
    EXPECT_TRUE(h.overlay->isRecordingActive);
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
    h.keyTap.release();
    drainMainQueue();
    EXPECT_EQ(icon(h), "mic.fill");
    EXPECT_FALSE(h.overlay->isRecordingActive);
    EXPECT_EQ(h.sentPCM.size(), 64000);
    EXPECT_EQ(h.sentContext.audioDurationMs, 2000);
    EXPECT_EQ(h.sentToken, std::optional<QString>("token-1"));

    h.chunkSink("Hello");
    h.chunkSink(" world");
    drainMainQueue();
    h.typedText = "Hello world";
    finish(h, result("Hello world", "dictation"));
    EXPECT_EQ(h.statusTexts(), (QStringList{"🔴 Recording...", "🔴 Recording in TextEdit... (1 active)",
                                   "⏳ Processing... (2 streams)", "📝 Streaming...", "✅ Done! 1 stream active"}));
    EXPECT_EQ(h.statuses[0].second, DesignColors::red());
    EXPECT_EQ(h.statuses[2].second, DesignColors::blue());
    EXPECT_EQ(h.count("chunk:Hello"), 1);
    EXPECT_EQ(h.count("paste"), 0); // already typed while streaming
    h.clock.advance(2.0);
    EXPECT_EQ(h.statuses.last().first, "Ready - 1 stream active");
    h.activeRequests = 0;
    EXPECT_EQ(h.count("resetDetectedMode"), 0);
    h.clock.advance(1.0);
    EXPECT_EQ(h.count("resetDetectedMode"), 1);
    ASSERT_EQ(h.history.size(), 1);
    EXPECT_EQ(h.history[0].mode, "dictation");
    EXPECT_EQ(h.history[0].input, "what I said");
    EXPECT_EQ(h.history[0].output, "Hello world");
    EXPECT_EQ(h.history[0].appContext, "TextEdit");
    EXPECT_EQ(h.count("clearVoiceProfileCache"), 1);
    EXPECT_EQ(h.count("cleanupRecording"), 1);
}

TEST(AppDelegateVoice, AnInputLostUnderTheHeldKeyShowsAtOnceAndWhatCameBeforeIsSent)
{
    const QString reason = QStringLiteral("The sound server is not available (Connection terminated).");
    AppHarness h;
    // The press's capture comes after the loss.
    auto capture = std::make_shared<Gate>();
    h.voice.contextCapture = [capture, &h] {
        capture->wait();
        return h.context;
    };
    h.launchReady();
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(h.app->isRecording);
    ASSERT_TRUE(h.voice.onInputLost);
    h.voice.onInputLost(reason);
    // At once, while the key is still down: the status line and the overlay.
    EXPECT_EQ(h.statusTexts().last(), "⚠️ Audio input lost while recording: " + reason);
    EXPECT_EQ(h.statuses.last().second, DesignColors::red());
    EXPECT_TRUE(h.overlay->isVisible());
    EXPECT_EQ(h.overlay->statusLabel->text(), "Microphone lost");
    EXPECT_EQ(OverlayWindow::pulseDuration(h.overlay->pulseView), 0.0);
    // The capture of the press arriving later does not cover it.
    capture->open();
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
    drainMainQueue();
    EXPECT_EQ(h.statusTexts().last(), "⚠️ Audio input lost while recording: " + reason);

    // The release sends what was recorded before the loss.
    h.keyTap.release();
    drainMainQueue();
    EXPECT_EQ(h.sentPCM.size(), 64000);
    EXPECT_EQ(h.statusTexts().last(), "⏳ Processing... (1 stream)");

    // A loss told after the release, or for an older press, changes nothing; the next press looks as usual.
    const int shown = int(h.statuses.size());
    h.voice.onInputLost(reason);
    EXPECT_EQ(h.statuses.size(), shown);
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(h.app->isRecording);
    EXPECT_EQ(h.overlay->statusLabel->text(), "Listening...");
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
    drainMainQueue();
    EXPECT_EQ(h.statusTexts().last(), "🔴 Recording in TextEdit... (1 active)");
    h.keyTap.release();
    drainMainQueue();
}

TEST(AppDelegateVoice, PressesThatSendNothingEndWithTheRestingIcon)
{
    struct Case {
        const char *name;
        bool emptyAudio, noCursor;
        QString status;
    };
    for (const Case &c : {Case{"no audio", true, false, "❌ No audio recorded"},
             Case{"no insertion target", false, true, "❌ No cursor context"}}) {
        AppHarness h;
        if (c.emptyAudio)
            h.pcm.clear();
        h.hasCursor = !c.noCursor;
        h.launchReady();
        h.pressAndRelease();
        EXPECT_EQ(h.statuses.last().first, c.status) << c.name;
        EXPECT_EQ(icon(h), "mic.fill") << c.name;
        EXPECT_FALSE(h.overlay->isVisible()) << c.name;
        EXPECT_FALSE(h.app->isRecording) << c.name;
        EXPECT_EQ(h.count("createRequest"), 0) << c.name;
    }
}

// A slow desktop delivers the press's capture after the key went up: the release keeps what was
// said and waits for that capture a bounded time, showing that it is processing. Past the bound the
// speech goes with what the window system knows (the application and its window); a capture that
// comes later is for nobody.
TEST(AppDelegateVoice, AReleaseWaitsABoundedTimeForItsOwnLateCaptureThenSendsWithTheWindow)
{
    struct Case {
        const char *name;
        double captureAfter; // seconds of the fake clock after the release
        bool withCapture;
    };
    for (const Case &c : {Case{"arrives at once", 0.0, true}, Case{"arrives seconds late, as from a busy application", 2.5, true},
             Case{"arrives after the bound", 3.0, false}}) {
        std::atomic<bool> gate{false};
        AppHarness h;
        const std::shared_ptr<void> openAtEnd(nullptr, [&](void *) { gate = true; });
        h.launchReady();
        h.remakeWithCapture([&] {
            while (!gate)
                QThread::msleep(1);
            return h.context;
        });
        h.context.selectedText = "from the capture";
        h.keyTap.press();
        drainMainQueue();
        ASSERT_TRUE(waitUntil([&] { return h.voice.frontWindowReads == 1; })) << c.name;
        h.keyTap.release();
        drainMainQueue();
        EXPECT_EQ(h.statuses.last().first, "⏳ Processing...") << c.name;
        EXPECT_EQ(h.overlay->statusLabel->text(), "Processing...") << c.name;
        EXPECT_TRUE(h.overlay->isVisible()) << c.name;
        EXPECT_EQ(h.count("createRequest"), 0) << c.name;

        h.clock.advance(c.captureAfter);
        drainMainQueue();
        gate = true;
        Dispatch::waitForWaitingWork();
        drainMainQueue();
        ASSERT_TRUE(waitUntil([&] { return h.count("createRequest") == 1; })) << c.name;
        EXPECT_EQ(h.sentPCM.size(), 64000) << c.name;
        EXPECT_EQ(h.sentContext.audioDurationMs, 2000) << c.name;
        EXPECT_EQ(h.sentContext.appName, "TextEdit") << c.name;
        if (c.withCapture) {
            EXPECT_EQ(h.voice.requestedCursor, h.voice.cursor) << c.name;
            EXPECT_EQ(h.sentContext.selectedText, "from the capture") << c.name;
        } else {
            EXPECT_EQ(h.voice.requestedCursor, h.voice.front) << c.name;
            EXPECT_EQ(h.sentContext.windowTitle, "Untitled - TextEdit") << c.name;
            EXPECT_TRUE(h.sentContext.selectedText.isEmpty()) << c.name;
        }
        EXPECT_EQ(h.statuses.last().first, "⏳ Processing... (1 stream)") << c.name;
        h.clock.advance(12.0); // the bound passes without effect
        drainMainQueue();
        EXPECT_EQ(h.statuses.last().first, "⏳ Processing... (1 stream)") << c.name;
        EXPECT_EQ(h.count("createRequest"), 1) << c.name;
        for (const auto &status : h.statuses)
            EXPECT_FALSE(status.first.startsWith("❌")) << status.first.toStdString();
    }
}

// Neither the capture nor the window system answers by the bound: the speech goes the moment the
// window system does, never left at "Processing".
TEST(AppDelegateVoice, AReleasePastTheBoundGoesWhenTheWindowSystemAnswers)
{
    AppHarness h;
    h.launchReady();
    Gate captureGate;
    Gate frontGate;
    // Whatever the outcome, the held reads end before the harness tears down.
    const std::shared_ptr<void> openAtEnd(nullptr, [&](void *) {
        captureGate.open();
        frontGate.open();
    });
    h.voice.frontHook = [&] { frontGate.wait(); };
    h.remakeWithCapture([&] {
        captureGate.wait();
        return h.context;
    });
    h.keyTap.press();
    drainMainQueue();
    h.keyTap.release();
    drainMainQueue();
    h.clock.advance(5.0);
    drainMainQueue();
    EXPECT_EQ(h.count("createRequest"), 0);
    EXPECT_EQ(h.statuses.last().first, "⏳ Processing...");
    frontGate.open();
    ASSERT_TRUE(waitUntil([&] { return h.count("createRequest") == 1; }));
    drainMainQueue();
    EXPECT_EQ(h.voice.requestedCursor, h.voice.front);
    EXPECT_EQ(h.sentPCM.size(), 64000);
    EXPECT_EQ(h.statuses.last().first, "⏳ Processing... (1 stream)");
    captureGate.open();
    Dispatch::waitForWaitingWork();
    drainMainQueue();
    EXPECT_EQ(h.count("createRequest"), 1);
}

// The capture of the insertion target comes first and the context capture reads its element.
TEST(AppDelegateVoice, TheContextCaptureIsGivenThePressTarget)
{
    AppHarness h;
    h.launchReady();
    h.pressAndRelease();
    EXPECT_EQ(h.voice.contextTarget, h.voice.cursor);
    EXPECT_EQ(h.count("createRequest"), 1);
}

// Both captures of a press are asked for as of its key-down (the X server's time of the key event):
// a window this program brings forward after it is not taken for the user's. Each press its own.
TEST(AppDelegateVoice, BothCapturesAreForTheKeyDownsTime)
{
    AppHarness h;
    h.launchReady();
    h.keyTap.press(70001);
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value() && h.voice.frontWindowReads == 1; }));
    h.keyTap.release(70400);
    drainMainQueue();
    h.keyTap.press(81234);
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return h.voice.cursorCaptureTimes().size() == 2 && h.voice.frontWindowReads == 2; }));
    EXPECT_EQ(h.voice.cursorCaptureTimes(), (QList<quint32>{70001, 81234}));
    EXPECT_EQ(h.voice.frontWindowTimes(), (QList<quint32>{70001, 81234}));
    h.keyTap.release(81500);
    drainMainQueue();
}

// Two presses a fraction of a second apart into an application that stalls on each key press:
// the first press's capture comes after its release and after the second press began. Each press
// keeps its recording and its own capture; both go to the speech service, each with its target.
TEST(AppDelegateVoice, ASecondPressKeepsTheRecordingOfAReleaseStillWaitingForItsCapture)
{
    AppHarness h;
    h.launchReady();
    std::atomic<bool> gate{false};
    auto first = std::make_shared<CursorContext>(h.accessibility, QUuid::createUuid(), QDateTime::currentDateTime(),
        std::nullopt, QStringLiteral("TextEdit"), QStringLiteral("First"), 0, 0);
    std::atomic<int> captures{0};
    h.remakeWithCapture([&] {
        ++captures;
        while (!gate)
            QThread::msleep(1);
        return h.context;
    });
    const QByteArray firstSpeech(37766, 'a');
    const QByteArray secondSpeech(41000, 'b');

    h.voice.cursor = first;
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return captures == 1; }));
    h.pcm = firstSpeech;
    h.keyTap.release();
    drainMainQueue();
    EXPECT_EQ(h.statuses.last().first, "⏳ Processing...");
    const auto second = std::make_shared<CursorContext>(h.accessibility, QUuid::createUuid(),
        QDateTime::currentDateTime(), std::nullopt, QStringLiteral("TextEdit"), QStringLiteral("Second"), 0, 0);
    h.voice.cursor = second;
    h.clock.advance(0.3);
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return captures == 2; }));
    EXPECT_TRUE(h.app->isRecording);
    EXPECT_TRUE(h.overlay->isRecordingActive);
    for (const auto &status : h.statuses)
        EXPECT_FALSE(status.first.startsWith("❌")) << status.first.toStdString();

    // The stalled application answers both captures: the first press's recording goes at once,
    // beside the second press, whose recording look and status line stay.
    gate = true;
    ASSERT_TRUE(waitUntil([&] { return h.count("createRequest") == 1 && h.app->capturedContext.has_value(); }));
    drainMainQueue();
    EXPECT_EQ(h.voice.sentRecordings, QList<QByteArray>{firstSpeech});
    EXPECT_EQ(h.voice.requestedCursors, QList<std::shared_ptr<CursorContext>>{first});
    EXPECT_TRUE(h.app->isRecording);
    EXPECT_TRUE(h.overlay->isRecordingActive);
    EXPECT_TRUE(h.statuses.last().first.startsWith("🔴 Recording")) << h.statuses.last().first.toStdString();

    h.pcm = secondSpeech;
    h.keyTap.release();
    drainMainQueue();
    EXPECT_EQ(h.voice.sentRecordings, (QList<QByteArray>{firstSpeech, secondSpeech}));
    EXPECT_EQ(h.voice.requestedCursors, (QList<std::shared_ptr<CursorContext>>{first, second}));
    EXPECT_FALSE(h.overlay->isRecordingActive);
    for (const auto &status : h.statuses)
        EXPECT_FALSE(status.first.startsWith("❌")) << status.first.toStdString();
    // The bound of the first wait passes without effect.
    h.clock.advance(12.0);
    EXPECT_EQ(h.count("createRequest"), 2);
    EXPECT_FALSE(h.statuses.last().first.startsWith("❌")) << h.statuses.last().first.toStdString();
}

// A capture that never comes within the bound holds up only its own press, whose speech goes with
// its window; the later press records and sends as usual.
TEST(AppDelegateVoice, AnEarlierPressWhoseCaptureNeverComesIsSentWithItsWindow)
{
    std::atomic<bool> gate{false};
    AppHarness h;
    const std::shared_ptr<void> openAtEnd(nullptr, [&](void *) { gate = true; });
    h.launchReady();
    std::atomic<int> captures{0};
    h.remakeWithCapture([&] {
        // Only the first press's capture hangs.
        if (++captures == 1)
            while (!gate)
                QThread::msleep(1);
        return h.context;
    });
    const QByteArray firstSpeech(37766, 'a');
    h.pcm = firstSpeech;
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return h.voice.frontWindowReads == 1; }));
    // The first press's capture has begun (and hangs) before the second press asks for its own.
    ASSERT_TRUE(waitUntil([&] { return captures.load() == 1; }));
    h.keyTap.release();
    drainMainQueue();
    h.pcm = QByteArray(64000, 'x');
    h.clock.advance(0.3);
    h.pressAndRelease();
    EXPECT_EQ(h.count("createRequest"), 1); // the second press
    h.clock.advance(3.0);
    drainMainQueue();
    ASSERT_EQ(h.count("createRequest"), 2);
    EXPECT_EQ(h.voice.sentRecordings.last(), firstSpeech);
    EXPECT_EQ(h.voice.requestedCursors.last(), h.voice.front);
    for (const auto &status : h.statuses)
        EXPECT_FALSE(status.first.startsWith("❌")) << status.first.toStdString();
    gate = true;
    Dispatch::waitForWaitingWork();
    drainMainQueue();
    EXPECT_EQ(h.count("createRequest"), 2); // the late capture is for nobody
    EXPECT_EQ(h.voice.sentRecordings.size(), 2);
}

TEST(AppDelegateVoice, SpokenAnswerIsStoppedAndTheRecorderStartsLater)
{
    AppHarness h;
    h.launchReady();
    h.playing = true;
    h.keyTap.press();
    drainMainQueue();
    EXPECT_EQ(h.count("stopSpokenAnswer"), 1);
    EXPECT_EQ(h.count("startRecorder"), 0);
    h.clock.advance(0.08);
    EXPECT_EQ(h.count("startRecorder"), 1);
    drainMainQueue(); // the recorder answers on the main queue
    EXPECT_TRUE(h.app->isRecording);
}

TEST(AppDelegateVoice, ReleaseDuringTheDeferredStartAbortsIt)
{
    AppHarness h;
    h.launchReady();
    h.playing = true;
    h.keyTap.press();
    drainMainQueue();
    h.keyTap.release();
    drainMainQueue();
    h.clock.advance(0.1);
    EXPECT_EQ(h.count("startRecorder"), 0);
    EXPECT_FALSE(h.app->isStartingRecording);
}

TEST(AppDelegateVoice, RecorderFailureAfterSpokenAnswerIsRetriedOnce)
{
    AppHarness h;
    h.launchReady();
    h.playing = true;
    h.recorderError = "device busy";
    h.keyTap.press();
    drainMainQueue();
    h.clock.advance(0.08);
    drainMainQueue();
    EXPECT_EQ(h.count("resetAudioEngine"), 1);
    h.clock.advance(0.15);
    EXPECT_EQ(h.count("startRecorder"), 2);
    drainMainQueue();
    EXPECT_EQ(h.statuses.last().first, "❌ Recording failed: device busy");
    EXPECT_FALSE(h.app->isStartingRecording);
    EXPECT_EQ(icon(h), "mic.fill");
}

// The recorder's start waits on a sound server that does not answer: the press's capture still
// arrives, a second press makes no second start, and a release that comes meanwhile ends the
// recording once it has started and sends it. A start that fails says so as before, nothing sent.
TEST(AppDelegateVoice, AReleaseDuringAPendingRecorderStart)
{
    struct Case {
        const char *name;
        QString error;
        QStringList statuses; // from the press on
        bool sent;
    };
    const Case cases[] = {
        {"starts", {}, {"🔴 Recording...", "🔴 Recording in TextEdit...", "⏳ Processing... (1 stream)"}, true},
        {"fails", "device busy", {"❌ Recording failed: device busy"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.launchReady();
        const int before = int(h.statuses.size());
        h.voice.holdRecorderStart = true;
        h.recorderError = c.error;
        h.keyTap.press();
        drainMainQueue();
        EXPECT_TRUE(h.app->isStartingRecording);
        EXPECT_FALSE(h.app->isRecording);
        ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
        h.app->startRecording(); // the key reported down again
        EXPECT_EQ(h.count("startRecorder"), 1);

        h.keyTap.release();
        drainMainQueue();
        EXPECT_EQ(h.count("stopRecordingWithPCM"), 1);
        EXPECT_EQ(h.voice.heldRecorderSteps(), 2);
        EXPECT_EQ(h.count("createRequest"), 0);

        h.voice.releaseRecorder();
        drainMainQueue();
        EXPECT_EQ(h.statusTexts().mid(before), c.statuses);
        EXPECT_EQ(h.count("createRequest"), c.sent ? 1 : 0);
        EXPECT_EQ(h.sentPCM.size(), c.sent ? 64000 : 0);
        EXPECT_FALSE(h.app->isRecording);
        EXPECT_FALSE(h.app->isStartingRecording);
        EXPECT_EQ(icon(h), "mic.fill");

        // The next press records.
        h.recorderError.clear();
        h.keyTap.press();
        drainMainQueue();
        EXPECT_TRUE(h.app->isRecording);
        h.keyTap.release();
        drainMainQueue();
        EXPECT_FALSE(h.app->isRecording);
    }
}

// A press, its release and a second press while the first start still waits: the answers of the
// first press's recorder leave the second press recording, and its release sends its recording.
TEST(AppDelegateVoice, ASecondPressWhileTheFirstStartWaitsRecordsOnItsOwn)
{
    AppHarness h;
    h.launchReady();
    h.voice.holdRecorderStart = true;
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
    h.keyTap.release();
    drainMainQueue();
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return h.app->capturedContext.has_value(); }));
    EXPECT_EQ(h.count("startRecorder"), 2);
    EXPECT_EQ(h.voice.heldRecorderSteps(), 3);

    h.voice.releaseRecorder();
    drainMainQueue();
    EXPECT_TRUE(h.app->isRecording);
    EXPECT_FALSE(h.app->isStartingRecording);
    EXPECT_EQ(icon(h), "mic.circle.fill");
    EXPECT_TRUE(h.overlay->isRecordingActive);
    h.keyTap.release();
    drainMainQueue();
    EXPECT_FALSE(h.app->isRecording);
    EXPECT_EQ(icon(h), "mic.fill");
    // Each press's recording went with the contexts captured for it.
    EXPECT_EQ(h.count("createRequest"), 2);
    EXPECT_EQ(h.voice.sentRecordings.size(), 2);
    EXPECT_FALSE(h.statusTexts().join(",").contains("❌")) << h.statusTexts().join(" | ").toStdString();
}

TEST(AppDelegateVoice, ActionTagsAreParsed)
{
    struct Case {
        QString text;
        QList<QVariantMap> actions;
    };
    const Case cases[] = {
        {R"(Opening. [ACTION:open_app app_name="Safari"])", {{{"type", "open_app"}, {"app_name", "Safari"}}}},
        {R"([action:OPEN_APP app_name="Safari"])", {{{"type", "open_app"}, {"app_name", "Safari"}}}},
        {R"([ACTION:set_volume level="30" level="40"] and [ACTION:screenshot])",
            {{{"type", "set_volume"}, {"level", "40"}}, {{"type", "screenshot"}}}},
        {"no tags here", {}},
        {"[ACTION:] empty name", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppDelegate::actionTags(c.text), c.actions) << c.text.toStdString();
}

TEST(AppDelegateVoice, ResultBranches)
{
    struct Case {
        const char *name;
        TranscriptionResult r;
        std::optional<QString> typed;
        QString status;
        AppHarness::History history;
        int actions;
        QStringList expectedCalls; // among command/paste/play/tab
    };
    TranscriptionResult tags = result(R"(Sure [ACTION:open_app app_name="Safari"] [ACTION:screenshot])", "command");
    TranscriptionResult oneTag = result(R"([ACTION:open_app app_name="Mail"])", "chat");
    oneTag.isCommand = true;
    TranscriptionResult textCommand = result("ACTION: open\nTARGET: Notes", "command");
    textCommand.commandType = "open";
    TranscriptionResult spoken = result("It is sunny", "chat");
    spoken.isVoiceResponse = true;
    spoken.audioResponse = QByteArray("mp3");
    spoken.shouldNavigate = "Calendar";
    const Case cases[] = {
        {"two tags", tags, "", "✅ 2 actions executed!", {"command", "what I said", "✅ 2 actions executed", "System"}, 2, {}},
        {"one tag, marked command", oneTag, "", "✅ 1 action executed!", {"command", "what I said", "✅ 1 action executed", "System"}, 1, {}},
        {"text command", textCommand, "", "✅ Command executed!",
            {"command", "what I said", "✅ ACTION: open\nTARGET: Notes", "System"}, 0,
            {"command:ACTION: open\nTARGET: Notes|open"}},
        {"plain text, typed", result("Dear Ann", "email"), "Dear Ann", "✅ Done! Ready for next",
            {"email", "what I said", "Dear Ann", "TextEdit"}, 0, {}},
        // Pasted without a field to look at: never reported as done.
        {"plain text, nothing typed", result("Dear Ann", "email"), "",
            "📋 TextEdit could not be checked: the answer is on the clipboard (Ctrl+V)",
            {"email", "what I said", "Dear Ann", "TextEdit"}, 0, {"paste"}},
        {"plain text, unknown request", result("Dear Ann", "email"), std::nullopt,
            "📋 TextEdit could not be checked: the answer is on the clipboard (Ctrl+V)",
            {"email", "what I said", "Dear Ann", "TextEdit"}, 0, {"paste"}},
        {"spoken answer", spoken, "", "🔊 Speaking response...",
            {"chat", "what I said", "🔊 It is sunny", "Voice Assistant"}, 0, {"play:mp3", "tab:Calendar"}},
    };
    for (const Case &c : cases) {
        AppHarness h;
        h.launchReady();
        h.typedText = c.typed;
        h.pressAndRelease();
        finish(h, c.r);
        h.clock.advance(0.5);
        EXPECT_EQ(h.statuses.last().first, c.status) << c.name;
        ASSERT_EQ(h.history.size(), 1) << c.name;
        EXPECT_EQ(h.history[0].mode, c.history.mode) << c.name;
        EXPECT_EQ(h.history[0].output, c.history.output) << c.name;
        EXPECT_EQ(h.history[0].appContext, c.history.appContext) << c.name;
        EXPECT_EQ(h.actions.size(), c.actions) << c.name;
        QStringList effects;
        for (const QString &call : h.calls)
            if (call.startsWith("command:") || call == "paste" || call.startsWith("play:") || call.startsWith("tab:"))
                effects << call;
        EXPECT_EQ(effects, c.expectedCalls) << c.name;
        EXPECT_EQ(h.count("mode:" + c.r.mode), 1) << c.name;
        h.clock.advance(1.5);
        EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record") << c.name;
    }
}

TEST(AppDelegateVoice, FailedCommandAndErrors)
{
    AppHarness h;
    h.commandOK = false;
    h.launchReady();
    h.pressAndRelease();
    finish(h, result("do the thing", "command"));
    EXPECT_EQ(h.statuses.last().first, "❌ Command failed");
    EXPECT_EQ(h.history[0].output, "❌ Failed: do the thing");
    // A request that got its answer ends as done, whatever the command did.
    EXPECT_EQ(h.count("requestFailed"), 0);

    h.history.clear();
    h.pressAndRelease();
    finish(h, std::nullopt, "The agent is not reachable");
    EXPECT_EQ(h.statuses.last().first, "❌ The agent is not reachable");
    EXPECT_EQ(h.statuses.last().second, DesignColors::red());
    // The failed request is ended as failed, so its row never reads "Done".
    EXPECT_EQ(h.count("requestFailed"), 1);
    EXPECT_TRUE(h.history.isEmpty());
    h.clock.advance(3.0);
    EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record");
}

TEST(AppDelegateVoice, AFailedActionIsToldOnTheStatusLine)
{
    AppHarness h;
    h.voice.failingActionTypes = {"dark_mode_on"};
    h.launchReady();
    h.pressAndRelease();
    finish(h, result(R"([ACTION:mute] [ACTION:dark_mode_on])", "command"));
    EXPECT_EQ(h.actions.size(), 2);
    EXPECT_EQ(h.statuses.last().first, "❌ 1 of 2 actions failed");
    EXPECT_EQ(h.statuses.last().second, DesignColors::red());
    ASSERT_EQ(h.history.size(), 1);
    EXPECT_EQ(h.history[0].output, "❌ 1 of 2 actions failed");
    h.clock.advance(2.0);
    EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record");
}

// Text an action typed that did not land: the status line says where it is, as for answers.
TEST(AppDelegateVoice, AnActionsTextLeftOnTheClipboardIsToldOnTheStatusLine)
{
    const QString note = QStringLiteral("📋 TextEdit did not take the answer: it is on the clipboard (Ctrl+V)");
    AppHarness h;
    h.voice.failingActionTypes = {"type_text"};
    h.voice.actionNotes = {{"type_text", note}};
    h.launchReady();
    h.pressAndRelease();
    finish(h, result(R"([ACTION:type_text text="hello"])", "command"));
    ASSERT_EQ(h.actions.size(), 1);
    EXPECT_EQ(h.statuses.last().first, note);
    EXPECT_EQ(h.statuses.last().second, DesignColors::orange());
    ASSERT_EQ(h.history.size(), 1);
    EXPECT_EQ(h.history[0].output, "❌ 1 of 1 action failed");

    // The same from an action the agent sends while it streams.
    const int before = int(h.statuses.size());
    ASSERT_TRUE(h.voice.actionSink);
    h.voice.actionSink({{"type", "type_text"}, {"text", "hi"}}, QUuid::createUuid());
    drainMainQueue();
    ASSERT_GT(h.statuses.size(), before);
    EXPECT_EQ(h.statuses.last().first, note);
}

// While the held-back answer is pasted and its field watched, the status line says so; then the
// outcome.
TEST(AppDelegateVoice, TheStatusLineSaysWhileTheAnswerIsPastedAndChecked)
{
    AppHarness h;
    h.voice.pastesOnComplete = true;
    h.launchReady();
    h.pressAndRelease();
    h.chunkSink("Dear Ann");
    drainMainQueue();
    h.typedText = QStringLiteral("Dear Ann");
    h.transcriptionDone(result("Dear Ann", "email"), {});
    ASSERT_TRUE(waitUntil([&] { return h.statusTexts().contains("✅ Done! Ready for next"); }));
    const QStringList texts = h.statusTexts();
    const qsizetype pasting = texts.indexOf("📋 Pasting into TextEdit, checking that it landed...");
    ASSERT_GE(pasting, 0) << texts.join(" | ").toStdString();
    EXPECT_GT(pasting, texts.indexOf("📝 Streaming..."));
    EXPECT_LT(pasting, texts.indexOf("✅ Done! Ready for next"));
}

TEST(AppDelegateVoice, APasteThatCannotBeCheckedLeavesTheAnswerOnTheClipboard)
{
    for (const auto &[keys, sent] : {std::pair{SyntheticInput::PasteKeys::standard, "paste"},
             std::pair{SyntheticInput::PasteKeys::terminal, "terminal paste"}}) {
        AppHarness h;
        h.launchReady();
        h.clipboard = "old";
        h.app->pasteText("new", keys);
        EXPECT_EQ(h.calls, (QStringList{"clipboard:new", sent}));
        h.clock.advance(5);
        EXPECT_EQ(h.clipboard, std::optional<QString>("new"));
    }
}

TEST(AppDelegateVoice, AnAnswerNotSeenInItsFieldIsNeverDone)
{
    AppHarness h;
    h.launchReady();
    h.typedText = QStringLiteral("Dear Ann");
    h.voice.note = QStringLiteral("📋 TextEdit did not take the answer: it is on the clipboard (Ctrl+V)");
    h.pressAndRelease();
    finish(h, result("Dear Ann", "email"));
    h.clock.advance(0.5);
    EXPECT_EQ(h.statuses.last().first, h.voice.note);
    EXPECT_EQ(h.statuses.last().second, DesignColors::orange());
    for (const auto &status : h.statuses)
        EXPECT_FALSE(status.first.contains("Done")) << status.first.toStdString();
    EXPECT_EQ(h.count("paste"), 0);
}

// The reply breaks off after some of its text went in: the line says where that text is, and why
// the rest did not come, as a warning; with nothing of it streamed, the error alone, as a failure.
TEST(AppDelegateVoice, AReplyThatBrokeOffAfterItsTextWentInIsNotAFailure)
{
    struct Case {
        const char *name;
        QString typed;
        QString note;
        QString line;
        QColor colour;
    };
    const Case cases[] = {
        {"text went in", "K1 ", "⚠️ The reply broke off; the 3 characters before that went into TextEdit",
            "⚠️ The reply broke off; the 3 characters before that went into TextEdit (the agent did not answer in time)",
            DesignColors::orange()},
        {"nothing streamed", "", "", "❌ the agent did not answer in time", DesignColors::red()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.launchReady();
        h.typedText = c.typed;
        h.voice.note = c.note;
        h.pressAndRelease();
        finish(h, std::nullopt, "the agent did not answer in time");
        EXPECT_EQ(h.statuses.last().first, c.line);
        EXPECT_EQ(h.statuses.last().second, c.colour);
    }
}

TEST(AppDelegateVoice, CodeEditorRequestsCarryTheWorkspace)
{
    AppHarness h;
    h.context.appName = "Visual Studio Code";
    h.context.windowTitle = "main.cpp — quovell";
    h.voice.editors = QStringList{"Cursor", "Code", "Visual Studio Code"};
    h.voice.workspacePath = [](const QString &title, const QString &) {
        return title.contains("quovell") ? std::optional<QString>("/src/quovell") : std::nullopt;
    };
    h.voice.workspaceFiles = QStringList{"main.cpp", "app.h"};
    h.launchReady();
    h.pressAndRelease();
    // The files are listed off the main thread; the request follows.
    waitUntil([&] { return h.sentContext.workspacePath.has_value(); });
    EXPECT_EQ(h.sentContext.workspacePath, std::optional<QString>("/src/quovell"));
    EXPECT_EQ(h.sentContext.workspaceFiles, (QStringList{"main.cpp", "app.h"}));
}

TEST(AppDelegateVoice, ASlowWorkspaceScanNeitherBlocksTheWindowNorHoldsTheRequestPastItsBound)
{
    AppHarness h;
    h.context.appName = "Cursor";
    h.context.windowTitle = "main.cpp — quovell";
    h.voice.editors = QStringList{"Cursor"};
    h.voice.workspacePath = [](const QString &, const QString &) { return std::optional<QString>("/src/quovell"); };
    h.voice.workspaceFiles = QStringList{"main.cpp"};
    auto release = std::make_shared<std::atomic<bool>>(false);
    h.voice.scanHook = [release] {
        while (!release->load())
            QThread::msleep(5);
    };
    h.launchReady();
    h.pressAndRelease(); // returns while the scan is still under way
    drainMainQueue();
    EXPECT_TRUE(h.voice.sentPCM.isEmpty());
    h.clock.advance(0.3);
    drainMainQueue();
    // Sent without workspace data once the bound passed; the late listing changes nothing.
    EXPECT_FALSE(h.voice.sentPCM.isEmpty());
    EXPECT_FALSE(h.sentContext.workspacePath.has_value());
    release->store(true);
    // The listing has ended and handed its result to the main queue.
    ASSERT_TRUE(Dispatch::waitForWaitingWork(20000));
    drainMainQueue();
    EXPECT_FALSE(h.sentContext.workspacePath.has_value());
}

// "Nothing heard" is for an empty transcript only; speech the assistant answered with no text is
// the assistant's failure, and its request never reads "Done".
TEST(AppDelegateVoice, AnEmptyAnswerPastesNothingAndSaysWhoHadNothing)
{
    struct Case {
        const char *name;
        TranscriptionResult result;
        QString status;
        QString failure; // what the request's pill says, never "Done"
    };
    const Case cases[] = {
        {"empty transcript", result("", "auto", ""), AppDelegate::nothingHeardText, "Nothing heard"},
        {"blank transcript", result("", "auto", " \n"), AppDelegate::nothingHeardText, "Nothing heard"},
        {"blank dictation", result("  \n", "dictation"), "❌ The assistant gave no answer", "No answer"},
        {"empty command", result("", "command"), "❌ The assistant gave no answer", "No answer"},
    };
    for (const Case &c : cases) {
        AppHarness h;
        h.clipboard = QStringLiteral("the user's own");
        h.launchReady();
        h.pressAndRelease();
        finish(h, c.result);
        EXPECT_EQ(h.statuses.last().first, c.status) << c.name;
        EXPECT_EQ(h.count("requestFailed"), 1) << c.name;
        EXPECT_EQ(h.count("failure:" + c.failure), 1) << c.name;
        EXPECT_EQ(h.statuses.last().second, DesignColors::red()) << c.name;
        EXPECT_TRUE(h.history.isEmpty()) << c.name;
        EXPECT_EQ(h.count("paste"), 0) << c.name;
        EXPECT_EQ(h.clipboard, std::optional<QString>("the user's own")) << c.name;
        EXPECT_TRUE(h.actions.isEmpty()) << c.name;
        EXPECT_FALSE(h.calls.join(",").contains("command:")) << c.name;
        h.clock.advance(2.0);
        EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record") << c.name;
    }
}

TEST(AppDelegateVoice, AFinishingRequestLeavesTheOverlayOfARecordingUnderWay)
{
    AppHarness h;
    h.launchReady();
    h.pressAndRelease();
    const auto firstDone = h.transcriptionDone;
    // The user holds the key again while the first answer ends.
    h.keyTap.press();
    drainMainQueue();
    ASSERT_TRUE(h.app->isRecording);
    ASSERT_TRUE(h.overlay->isRecordingActive);
    firstDone(result("first", "dictation"), {});
    ASSERT_TRUE(waitUntil([&] { return h.count("completeRequest") == 1; }));
    drainMainQueue();
    EXPECT_TRUE(h.overlay->isVisible());
    EXPECT_TRUE(h.overlay->isRecordingActive);

    // Without a recording the finishing request hides it.
    waitUntil([&] { return h.app->capturedContext.has_value(); });
    h.keyTap.release();
    drainMainQueue();
    h.transcriptionDone(result("second", "dictation"), {});
    ASSERT_TRUE(waitUntil([&] { return h.count("completeRequest") == 2; }));
    drainMainQueue();
    EXPECT_FALSE(h.overlay->isVisible());
}

TEST(AppDelegateVoice, TheKeyStoreIsReadOnceOffTheMainThreadBeforeTheSetupGate)
{
    AppHarness h;
    h.recordSetupDone();
    h.make().applicationDidFinishLaunching();
    // The gate waits for the read instead of reading on the main thread.
    EXPECT_EQ(h.count("startContainer"), 0);
    EXPECT_EQ(h.count("showSetupWindow"), 0);
    EXPECT_TRUE(waitUntil([&] { return h.count("startContainer") == 1; }));
    EXPECT_EQ(h.launch.keyReads, 1);
    h.containerHandler(DockerASRStatus::running);
    h.warmups.takeLast()(true);
    drainMainQueue();
    h.pressAndRelease();
    finish(h, result("typed", "dictation"));
    EXPECT_EQ(h.launch.keyReads, 1);
}

// A reply whose only content is an action the agent sent while streaming is an answer: never "No
// answer" nor a failed request. While the action runs (a typed text lands seconds later) the line
// says so; then it tells the action's outcome, as for the actions of a command.
TEST(AppDelegateVoice, AReplyThatIsOnlyAnActionIsAnAnswer)
{
    struct Case {
        const char *name;
        bool actionFails;
        QString outcome;
    };
    for (const Case &c : {Case{"the action did its work", false, "✅ 1 action executed!"},
             Case{"the action failed", true, "❌ 1 of 1 action failed"}}) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.voice.holdActionAnswers = true;
        if (c.actionFails)
            h.voice.failingActionTypes = {"type_text"};
        h.launchReady();
        h.pressAndRelease();
        const QUuid reply = QUuid::createUuid();
        ASSERT_TRUE(h.voice.actionSink);
        h.voice.actionSink({{"type", "type_text"}, {"text", "hello"}}, reply);
        drainMainQueue();
        TranscriptionResult r = result("", "dictation");
        r.actionCount = 1;
        r.replyId = reply;
        finish(h, r);
        EXPECT_EQ(h.count("requestFailed"), 0) << h.calls.join(", ").toStdString();
        EXPECT_EQ(h.statuses.last().first, "⚡ Carrying out 1 action...");
        EXPECT_FALSE(h.statusTexts().contains("❌ The assistant gave no answer"));
        EXPECT_TRUE(h.history.isEmpty());

        ASSERT_EQ(h.voice.heldActionAnswers.size(), 1);
        h.voice.heldActionAnswers.takeFirst()();
        drainMainQueue();
        EXPECT_EQ(h.statuses.last().first, c.outcome);
        ASSERT_EQ(h.history.size(), 1);
        EXPECT_EQ(h.history[0].mode, "command");
        h.clock.advance(2.0);
        EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record");
    }
}

// A later answer waiting for an earlier one into the same field says so on the status line, and
// goes back to streaming once its turn has come; a press being recorded keeps the line.
TEST(AppDelegateVoice, AnAnswerWaitingForAnEarlierOneSaysSo)
{
    AppHarness h;
    h.launchReady();
    h.pressAndRelease();
    h.chunkSink("Second");
    drainMainQueue();
    ASSERT_TRUE(h.voice.onAnswerWaiting);
    const QUuid id = QUuid::createUuid();
    h.voice.onAnswerWaiting(id, QStringLiteral("TextEdit"), true);
    EXPECT_EQ(h.statuses.last().first, "⏳ Waiting for the earlier answer to land in TextEdit...");
    h.voice.onAnswerWaiting(id, QStringLiteral("TextEdit"), false);
    EXPECT_EQ(h.statuses.last().first, "📝 Streaming...");

    h.keyTap.press();
    drainMainQueue();
    const qsizetype shown = h.statuses.size();
    h.voice.onAnswerWaiting(id, QStringLiteral("TextEdit"), true);
    EXPECT_EQ(h.statuses.size(), shown);
}

// A whole answer that came with the result (nothing streamed) is pasted into its request's own
// target in its turn; the status line tells where it went only once the paste has ended, and that
// a paste the user stopped put nothing in.
TEST(AppDelegateVoice, AnAnswerPastedWholeIsToldOnlyOnceItsPasteEnded)
{
    struct Case {
        const char *name;
        std::pair<bool, QString> outcome;
        QString status;
    };
    const QString notTaken = QStringLiteral("📋 TextEdit did not take the answer: it is on the clipboard (Ctrl+V)");
    const QString pasting = QStringLiteral("📋 Pasting into TextEdit, checking that it landed...");
    for (const Case &c : {Case{"landed", {true, QString()}, "✅ Done! Ready for next"},
             Case{"not taken", {false, notTaken}, notTaken}, Case{"cancelled", {false, QString()}, "🛑 TextEdit - Stopped: nothing more of the answer goes in"}}) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.voice.holdPasteAnswer = true;
        h.voice.pasteAnswerOutcome = c.outcome;
        h.launchReady();
        h.typedText = QString();
        h.pressAndRelease();
        finish(h, result("Dear Ann", "email"));
        h.clock.advance(0.5);
        EXPECT_EQ(h.count("pasteAnswer:Dear Ann"), 1) << h.calls.join(", ").toStdString();
        EXPECT_EQ(h.statuses.last().first, pasting);
        for (const auto &status : h.statuses)
            EXPECT_FALSE(status.first.contains("Pasted") || status.first.contains("Done")) << status.first.toStdString();
        ASSERT_TRUE(h.voice.heldPasteAnswer);
        h.voice.heldPasteAnswer();
        drainMainQueue();
        EXPECT_EQ(h.statuses.last().first, c.status);
    }
}

// A result of actions alone shows its mode like every other result, and the badge goes back after
// a while.
TEST(AppDelegateVoice, AnActionOnlyResultShowsItsModeAndPutsTheBadgeBack)
{
    AppHarness h;
    h.launchReady();
    h.pressAndRelease();
    const QUuid reply = QUuid::createUuid();
    ASSERT_TRUE(h.voice.actionSink);
    h.voice.actionSink({{"type", "open_app"}, {"app_name", "Mail"}}, reply);
    drainMainQueue();
    TranscriptionResult r = result("", "command");
    r.actionCount = 1;
    r.replyId = reply;
    finish(h, r);
    EXPECT_EQ(h.count("mode:command"), 1) << h.calls.join(", ").toStdString();
    EXPECT_EQ(h.count("resetDetectedMode"), 0);
    h.clock.advance(3.0);
    EXPECT_EQ(h.count("resetDetectedMode"), 1);
}

// The reply's actions reach the program through its request's road (the stream's action sink),
// in their place among its text: each runs as an action of the reply and answers that road.
TEST(AppDelegateVoice, TheRepliesActionsRunOnTheirRequestsRoad)
{
    AppHarness h;
    h.voice.failingActionTypes = {"open_app"};
    h.launchReady();
    h.pressAndRelease();
    ASSERT_TRUE(h.voice.actionSink);
    const QUuid reply = QUuid::createUuid();
    h.voice.actionSink({{"type", "type_text"}, {"text", "hi"}}, reply);
    h.voice.actionSink({{"type", "open_app"}, {"app_name", "Mail"}}, reply);
    drainMainQueue();
    ASSERT_EQ(h.actions.size(), 2);
    EXPECT_EQ(h.actions[0].value("type"), "type_text");
    EXPECT_EQ(h.voice.replyActionRequests.size(), 2);
    // Each is carried out for its own request: its typed text goes into that request's field, and
    // a stop of that request drops what still waits.
    ASSERT_EQ(h.voice.createdRequests.size(), 1);
    EXPECT_EQ(h.voice.replyActionTargets, (QList<QUuid>{h.voice.createdRequests[0], h.voice.createdRequests[0]}));
    EXPECT_EQ(h.voice.replyActionOutcomes, (QList<std::pair<bool, QString>>{{true, QString()}, {false, QString()}}));
    TranscriptionResult r = result("", "command");
    r.actionCount = 2;
    r.replyId = reply;
    finish(h, r);
    EXPECT_EQ(h.statuses.last().first, "❌ 1 of 2 actions failed");
}

// While the key is held for the next sentence the status line belongs to that recording: the
// earlier answer's outcome and "Ready" do not replace it; the pill tells them.
TEST(AppDelegateVoice, AnEarlierAnswerNeverTakesTheStatusLineFromARecordingUnderWay)
{
    struct Case {
        const char *name;
        QString note; // how the first answer ended, as its request tells it
    };
    for (const Case &c : {Case{"done", QString()}, Case{"an action failed", "❌ TextEdit - 1 of 3 actions failed"},
             Case{"stopped", "🛑 TextEdit - Stopped: nothing more of the answer goes in"}}) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.launchReady();
        h.pressAndRelease();
        const auto firstDone = h.transcriptionDone;
        h.chunkSink("first");
        h.typedText = "first";
        h.voice.note = c.note;
        h.keyTap.press();
        drainMainQueue();
        ASSERT_TRUE(h.app->isRecording);
        const qsizetype before = h.statuses.size();
        firstDone(result("first", "dictation"), {});
        ASSERT_TRUE(waitUntil([&] { return h.count("completeRequest") == 1; }));
        drainMainQueue();
        h.clock.advance(3.0);
        drainMainQueue();
        for (qsizetype i = before; i < h.statuses.size(); ++i)
            ADD_FAILURE() << "status line changed while recording: " << h.statuses[i].first.toStdString();
        // Once the key is let go, the second request's own lines follow.
        waitUntil([&] { return h.app->capturedContext.has_value(); });
        h.keyTap.release();
        drainMainQueue();
        h.voice.note.clear();
        h.typedText = "second";
        h.transcriptionDone(result("second", "dictation"), {});
        ASSERT_TRUE(waitUntil([&] { return h.count("completeRequest") == 2; }));
        // The result is handled once its completion has ended off the main thread.
        EXPECT_TRUE(waitUntil([&] { return h.statuses.last().first.startsWith("✅ Done!"); }))
            << h.statuses.last().first.toStdString();
    }
}

// A text answer whose actions failed, or that the user stopped, never reads "Done" on the status
// line: it says what the pill says.
TEST(AppDelegateVoice, TheStatusLineTellsAStoppedAnswerOrItsFailedActions)
{
    struct Case {
        QString note;
        QColor color;
    };
    for (const Case &c : {Case{"❌ TextEdit - 1 of 5 actions failed", DesignColors::red()},
             Case{"🛑 TextEdit - Stopped: nothing more of the answer goes in", DesignColors::orange()}}) {
        SCOPED_TRACE(c.note.toStdString());
        AppHarness h;
        h.launchReady();
        h.pressAndRelease();
        h.chunkSink("Hello");
        h.typedText = "Hello";
        h.voice.note = c.note;
        finish(h, result("Hello", "dictation"));
        EXPECT_EQ(h.statuses.last().first, c.note);
        EXPECT_EQ(h.statuses.last().second, c.color);
        EXPECT_FALSE(h.statusTexts().join('|').contains("Done")) << h.statusTexts().join('|').toStdString();
    }
}

// The pill's Stop stops every road a reply can take: the tags or the text command of a reply in
// command mode that come after the Stop carry nothing out, nor do the actions its stream still
// sends. The line says Stopped when the Stop is pressed, nothing the stopped reply does later says
// otherwise, and the outcome counts only what ran.
TEST(AppDelegateVoice, AStoppedReplyCarriesOutNothingMoreAndTheLineSaysSoAtOnce)
{
    struct Case {
        const char *name;
        TranscriptionResult r;
        int actionsBeforeTheStop; // sent by the stream before the Stop (they run)
        int actionsAfterTheStop;
        QString history;
        QString outcome;
    };
    const QString stopped = QStringLiteral("🛑 TextEdit - Stopped: nothing more of the answer goes in");
    TranscriptionResult actionsOnly = result("", "command");
    actionsOnly.actionCount = 3;
    const Case cases[] = {
        {"action tags", result(R"([ACTION:close_app app_name="Notes"] [ACTION:open_url url="https://example.org"])", "command"),
            0, 0, "🛑 Stopped", stopped},
        {"a text command", result("ACTION: OPEN_APP\nTARGET: Notes", "command"), 0, 0, "🛑 Stopped", stopped},
        {"actions only, all after the Stop", actionsOnly, 0, 3, "🛑 Stopped", stopped},
        {"actions only, one before the Stop", actionsOnly, 1, 2, "🛑 Stopped after 1 action",
            "🛑 TextEdit - Stopped after 1 action: nothing more of the answer goes in"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.launchReady();
        h.pressAndRelease();
        ASSERT_EQ(h.voice.createdRequests.size(), 1);
        const QUuid id = h.voice.createdRequests[0];
        TranscriptionResult r = c.r;
        r.replyId = QUuid::createUuid();
        for (int i = 0; i < c.actionsBeforeTheStop; ++i)
            h.voice.actionSink({{"type", "mute"}}, r.replyId);
        drainMainQueue();
        h.voice.stop(id, QStringLiteral("TextEdit"));
        drainMainQueue();
        ASSERT_EQ(h.statuses.last().first, stopped);
        const qsizetype atTheStop = h.statuses.size();

        // The stopped stream goes on: more text, an earlier answer landing, more actions, its end.
        h.chunkSink("Sure ");
        h.voice.onAnswerWaiting(id, QStringLiteral("TextEdit"), false);
        for (int i = 0; i < c.actionsAfterTheStop; ++i)
            h.voice.actionSink({{"type", "open_app"}, {"app_name", "Mail"}}, r.replyId);
        drainMainQueue();
        h.transcriptionDone(r, {});
        ASSERT_TRUE(waitUntil([&] { return h.count("completeRequest") == 1; }));
        ASSERT_TRUE(waitUntil([&] { return !h.history.isEmpty(); }));
        drainMainQueue();

        EXPECT_EQ(h.actions.size(), c.actionsBeforeTheStop);
        EXPECT_EQ(h.count("command:ACTION: OPEN_APP\nTARGET: Notes|-"), 0) << h.calls.join(", ").toStdString();
        for (qsizetype i = atTheStop; i < h.statuses.size(); ++i)
            EXPECT_TRUE(h.statuses[i].first.startsWith("🛑")) << h.statuses[i].first.toStdString();
        EXPECT_EQ(h.statuses.last().first, c.outcome);
        ASSERT_EQ(h.history.size(), 1);
        EXPECT_EQ(h.history[0].output, c.history);
        h.clock.advance(2.0);
        EXPECT_EQ(h.statuses.last().first, "Ready — Hold Right Ctrl to record");
    }
}

// A text answer the user stopped: the line said so at the Stop, and the stream's end neither
// pastes it nor says anything else.
TEST(AppDelegateVoice, AStoppedTextAnswerIsNeitherPastedNorToldAgainAtItsEnd)
{
    for (const bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "typed while streaming" : "nothing streamed");
        AppHarness h;
        h.launchReady();
        h.pressAndRelease();
        const QUuid id = h.voice.createdRequests.value(0);
        if (streamed) {
            h.chunkSink("Dear ");
            h.typedText = "Dear ";
        } else {
            h.typedText = QString();
        }
        drainMainQueue();
        h.voice.stop(id, QStringLiteral("TextEdit"));
        drainMainQueue();
        const qsizetype atTheStop = h.statuses.size();
        ASSERT_EQ(h.statuses.last().first, "🛑 TextEdit - Stopped: nothing more of the answer goes in");
        h.transcriptionDone(result("Dear Ann", "email"), {});
        ASSERT_TRUE(waitUntil([&] { return !h.history.isEmpty(); }));
        drainMainQueue();
        EXPECT_EQ(h.statuses.size(), atTheStop) << h.statusTexts().join(" | ").toStdString();
        EXPECT_EQ(h.count("paste"), 0);
        EXPECT_EQ(h.history[0].output, "Dear Ann");
    }
}

// An action reaches the program only through its request's road: one announced on the
// notification centre, with no request to be stopped or ordered with, is carried out by nobody.
TEST(AppDelegateVoice, AnActionWithoutItsRequestIsNotCarriedOut)
{
    AppHarness h;
    h.launchReady();
    h.pressAndRelease();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("ExecuteAction"), {{"type", "open_app"}, {"app_name", "Mail"}}, QVariant::fromValue(QUuid::createUuid()));
    drainMainQueue();
    EXPECT_TRUE(h.actions.isEmpty());
}
