#include "calls/EmbeddedVideoCallView.h"

#include "calls/CallRecorder.h"
#include "calls/CallService.h"
#include "calls/VideoCallPage.h"
#include "core/UserDefaults.h"
#include "design/Symbols.h"
#include "platform/WebViewFactory.h"
#include "support/AccessibleTree.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAttention.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWebView.h"
#include "design/ElidingLabel.h"
#include "support/FakeWindowSystem.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"

#include "support/StdoutCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("device_0123456789abcdef");

// Members are built top to bottom and destroyed in reverse, so the fakes declared above the
// service and the view are there before them and outlast them. Keep that order when adding a
// member.
class EmbeddedVideoCallViewTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    UserDefaults defaults;
    FakeAttention attention;
    FakeUserNotifications notifications;
    FakeWindowSystem windows;
    FakeBackend backend;
    FakeAudioInputs microphone;
    // The rig is shared with the writers it hands out: tests read the created writers through it
    // and set openError or finishError on it to make a recording fail at that stage.
    std::shared_ptr<FakeAacWriter::Rig> writers = FakeAacWriter::install();
    // Gains an entry for each web view the maker builds. QPointer turns null once its view is
    // deleted, so an old entry can be noticed rather than dangle.
    QList<QPointer<FakeWebView>> webViews;
    std::unique_ptr<CallService> service;
    std::unique_ptr<EmbeddedVideoCallView> view;
    struct Ended {
        // Empty when the call ended without a usable recording.
        std::optional<QString> path;
        double duration = -1;
    };
    QList<Ended> ended;

    // The shared defaults, notifications and web view maker go in before the service and the view
    // are constructed, so that whatever these look up while being built is already the fake.
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        UserNotifications::setShared(&notifications);
        WebViewFactory::setMaker(FakeWebView::maker(&webViews));
        service = std::make_unique<CallService>();
        service->idToken = [] { return std::optional<QString>(); };
        service->setCurrentUser(kUser);
        view = std::make_unique<EmbeddedVideoCallView>(*service);
        view->resize(398, 298);
        // Only records the report. Tests check the size of the list too, which catches a call that
        // reports its end twice or not at all.
        view->onCallEnded = [this](const std::optional<QString> &path, double duration) { ended << Ended{path, duration}; };
    }
    // Undoes SetUp from the top down. The view goes before the service it was built on, and the
    // queue is drained while the fakes are still installed, so that work left over from the
    // destructors doesn't run against the real ones or spill into the next test. The recordings
    // are removed last, when nothing is writing them.
    void TearDown() override
    {
        view.reset();
        service.reset();
        drainMainQueue();
        FakeAacWriter::uninstall();
        WebViewFactory::setMaker({});
        UserNotifications::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        FakeAacWriter::removeRecordings();
    }
    // Needs a living view: it dereferences the newest entry without a check. A test that builds a
    // second view gets that one's page from here on.
    FakeWebView &web() const { return *webViews.last(); }
    // Answers a call the backend offers, so that ending it reaches the backend.
    QString answer(const QString &room)
    {
        std::optional<QString> token;
        service->answerCall(room, [&](std::optional<QString> t, std::optional<CallError>) { token = t; });
        // The token arrives through a callback, so the wait has to come before the return. If none
        // comes, the expectation fails and the caller goes on with an empty string.
        EXPECT_TRUE(waitUntil([&] { return token.has_value(); }));
        return token.value_or(QString());
    }
    static QColor background(QPushButton *b) { return b->property("backgroundColor").value<QColor>(); }
};

} // namespace

// Follows one call from answer to end. The call is answered through the service first because the
// end request checked near the bottom depends on it.
TEST_F(EmbeddedVideoCallViewTest, StartsMutesTurnsTheCameraAndEndsACallWithItsRecording)
{
    ASSERT_EQ(webViews.size(), 1);
    EXPECT_TRUE(web().options().allowMediaCapture);
    EXPECT_EQ(view->statusText(), "Connecting...");
    const QString token = answer("room-7");

    StdoutCapture out;
    // Taken before startCall because the recording's file name carries the start in whole seconds.
    // The fake clock stands still between the two, so both see the same second.
    const QDateTime started = clock.now();
    view->startCall(token, "room-7", "Cleo");
    EXPECT_EQ(view->statusText(), "Connected with Cleo");
    EXPECT_EQ(view->statusLabel->text(), "Connected with Cleo");
    EXPECT_EQ(view->statusLabel->shownText(), "Connected with Cleo");
    ASSERT_EQ(web().loads().size(), 1);
    EXPECT_EQ(web().loads().last().url, QUrl("https://localhost/"));
    EXPECT_EQ(web().loads().last().html, VideoCallPage::createCompactVideoHTML(token, "room-7"));

    // The microphone, at its own rate, reaches the recording at 16 kHz.
    const QString path = QDir(CallRecorder::recordingsFolder())
                             .filePath(QString("call_room-7_%1.m4a").arg(started.toSecsSinceEpoch()));
    ASSERT_EQ(writers->count(), 1);
    EXPECT_EQ(writers->last()->path, path);
    ASSERT_TRUE(microphone.runningEngine());
    // 48000 samples should come out as about 16000, a third of them. The 2% margin allows 15680 to
    // 16320, for what a rate conversion may add or hold back at the ends.
    microphone.feed(std::vector<float>(48000, 0.25f), 1);
    EXPECT_NEAR(double(writers->last()->samples.size()), 16000, 16000 * 0.02);
    // Sample 8000 lies in the middle, away from the edges of the conversion. A level of 0.25
    // becomes 0.25 × 32767 = 8191.75 in 16 bits, so 8190 to 8193 pass.
    EXPECT_NEAR(writers->last()->samples[8000], 0.25 * 32767, 2);

    // Mute twice, then the camera off.
    struct Step {
        QPushButton *button;
        void (EmbeddedVideoCallView::*click)();
        QString symbol;
        QColor color;
        QString script;
    };
    const QColor orange(255, 149, 0), grey(142, 142, 147);
    // The steps build on each other: the second mute click undoes the first, so the call ends up
    // unmuted with its camera off. The scripts take whether the device is on, the opposite of
    // isMuted and isCameraOff.
    const QList<Step> steps = {
        {view->muteButton, &EmbeddedVideoCallView::muteClicked, "mic.slash.fill", orange, VideoCallPage::microphoneScript(false)},
        {view->muteButton, &EmbeddedVideoCallView::muteClicked, "mic.fill", grey, VideoCallPage::microphoneScript(true)},
        {view->cameraButton, &EmbeddedVideoCallView::cameraClicked, "video.slash.fill", orange, VideoCallPage::cameraScript(false)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.symbol.toStdString());
        (view.get()->*step.click)();
        EXPECT_EQ(Symbols::symbolName(step.button), step.symbol);
        EXPECT_EQ(background(step.button), step.color);
        EXPECT_EQ(web().scripts().last(), step.script);
    }
    EXPECT_FALSE(view->isMuted);
    EXPECT_TRUE(view->isCameraOff);

    // The fraction tells two outputs apart: the callback must report 65.4 seconds, while the
    // printed line shows 65s.
    EXPECT_TRUE(clock.advanceSettled(65.4));
    // Goes through the button itself, unlike the steps above, so the connection from the button to
    // the end of the call is covered as well.
    view->endCallButton->click();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].path, std::optional<QString>(path));
    EXPECT_NEAR(ended[0].duration, 65.4, 0.001);
    EXPECT_TRUE(writers->last()->finished);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(microphone.runningEngine());
    // The leave script must be run as well as the page replaced by the blank one; the script lets
    // the page leave the room before it is gone.
    EXPECT_EQ(web().scripts().last(), VideoCallPage::leaveScript());
    EXPECT_EQ(web().loads().last().html, EmbeddedVideoCallView::blankPage);
    // The request is sent in the background, so it is waited for. Stopping here on failure also
    // protects the last() below from an empty list.
    ASSERT_TRUE(waitUntil([&] { return !backend.callRequests("end").isEmpty(); }));
    const QJsonObject body = QJsonDocument::fromJson(backend.callRequests("end").last().body).object();
    EXPECT_EQ(body.value("reason").toString(), "ended");
    EXPECT_EQ(body.value("roomName").toString(), "room-7");

    const QString printed = out.sofar();
    const QStringList lines = {
        "🎙️ Started recording call audio to: " + path,
        "📞 EmbeddedVideoCall: Starting call in room room-7",
        "📞 End call clicked",
        "🎙️ Stopped recording call audio",
        "📞 EmbeddedVideoCall: Call ended, duration: 65s",
    };
    // Checks order as well as presence: each search starts where the previous line was found. A
    // missing line gives -1, and the max keeps the old position, so the remaining lines are still
    // checked from the last good place.
    qsizetype at = 0;
    for (const QString &line : lines) {
        const qsizetype found = printed.indexOf(line + "\n", at);
        EXPECT_GE(found, 0) << line.toStdString() << "\n" << printed.toStdString();
        at = std::max(at, found);
    }
}

// A failed join ends the call on its own, before the user does anything; the button that remains
// merely closes the view's side of it.
TEST_F(EmbeddedVideoCallViewTest, AJoinThePageReportsFailedStopsTheRecordingAndOffersLeave)
{
    const QString token = answer("room-9");
    const QDateTime started = clock.now();
    view->startCall(token, "room-9", "Cleo");
    const QString path = QDir(CallRecorder::recordingsFolder())
                             .filePath(QString("call_room-9_%1.m4a").arg(started.toSecsSinceEpoch()));
    ASSERT_TRUE(microphone.runningEngine());
    clock.advance(2);
    // The page's message is a prefix and a reason, and the text after the colon is what the status
    // line repeats.
    web().postFromPage("join-failed:Twilio is not defined");
    // The bar says why instead of "Connected", for as long as the user looks.
    for (const double step : {0.0, 1.0, 1.5}) {
        // The steps add up, so the status is checked 0, 1 and 2.5 seconds after the failure. A
        // delayed update that put "Connected" back within that time would be caught.
        clock.advance(step);
        drainMainQueue();
        EXPECT_EQ(view->statusText(), "⚠️ Couldn't join: Twilio is not defined");
        EXPECT_FALSE(view->statusLabel->shownText().contains("Connected"));
    }
    // No recording goes on or stays behind for a call that never took place.
    EXPECT_FALSE(microphone.runningEngine());
    EXPECT_FALSE(view->audioRecorder);
    EXPECT_FALSE(QFile::exists(path));
    // Notes may still be on their way to disk. Without the wait, the check below could pass simply
    // because it looked too early.
    CallRecorder::waitForNotes();
    EXPECT_FALSE(QFile::exists(CallRecorder::notePath(path)));
    EXPECT_TRUE(view->muteButton->isHidden());
    EXPECT_TRUE(view->cameraButton->isHidden());
    EXPECT_EQ(view->endCallButton->accessibleName(), "Leave");
    // It looks like Leave too: the word on a grey pill, no red phone.
    QPushButton *leave = view->endCallButton;
    EXPECT_EQ(leave->text(), "Leave");
    EXPECT_EQ(leave->toolTip(), "Leave");
    EXPECT_TRUE(leave->icon().isNull());
    EXPECT_TRUE(Symbols::symbolName(leave).isEmpty());
    EXPECT_NE(background(leave), QColor(255, 59, 48));
    EXPECT_FALSE(leave->styleSheet().contains("255, 59, 48"));
    EXPECT_GT(leave->width(), leave->fontMetrics().horizontalAdvance("Leave"));
    const int barY = view->controlsBar->y();
    const QImage image = view->grab().toImage();
    // Samples four pixels inside the button's left edge at half height, clear of the word. The
    // button's geometry is relative to the bar, so barY is added to get a point in the view's
    // picture.
    const QColor middle = image.pixelColor(leave->geometry().center() + QPoint(-leave->width() / 2 + 4, barY));
    // On a grey, red and green are nearly equal; on the end button's red they differ by 255 - 59 =
    // 196.
    EXPECT_LT(middle.red() - middle.green(), 40) << "no red left on the button";
    // The end request has to arrive before Leave is clicked, which shows that the failure itself
    // sent it.
    ASSERT_TRUE(waitUntil([&] { return !backend.callRequests("end").isEmpty(); }));
    // Leave ends the view's call without a recording or a duration.
    view->endCallButton->click();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0].path);
    EXPECT_EQ(ended[0].duration, 0.0);
    // The next call has its red phone back.
    view->startCall("t2", "room-10", "Bo");
    EXPECT_TRUE(leave->text().isEmpty());
    EXPECT_EQ(Symbols::symbolName(leave), "phone.down.fill");
    EXPECT_EQ(background(leave), QColor(255, 59, 48));
    EXPECT_EQ(leave->size(), QSize(40, 40));
    EXPECT_EQ(leave->accessibleName(), "End call");
    view->endCall();
}

// Ending without a start still runs the leave script and reports once. The time is exactly zero
// because there is no start to count from.
TEST_F(EmbeddedVideoCallViewTest, EndingBeforeAnyCallReportsNoRecordingAndNoTime)
{
    view->endCall();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0].path);
    EXPECT_EQ(ended[0].duration, 0.0);
    EXPECT_EQ(web().scripts(), QStringList{VideoCallPage::leaveScript()});
    EXPECT_EQ(writers->count(), 0);
}

// Leaves the first call muted and with its camera off, so the second one passes only if startCall
// resets both.
TEST_F(EmbeddedVideoCallViewTest, ALaterCallStartsUnmutedWithTheCameraOnAndANewRecording)
{
    view->startCall("t1", "room-a", "Ada");
    view->muteClicked();
    view->cameraClicked();
    clock.advance(3);
    view->endCall();
    // Idle time between calls. It must show up in neither duration, which are expected to be 3 and
    // 2 seconds.
    clock.advance(10);
    view->startCall("t2", "room-b", "Bo");
    EXPECT_FALSE(view->isMuted);
    EXPECT_FALSE(view->isCameraOff);
    EXPECT_EQ(Symbols::symbolName(view->muteButton), "mic.fill");
    EXPECT_EQ(Symbols::symbolName(view->cameraButton), "video.fill");
    // A fresh call gives the button translucent white, not the solid grey it takes when the user
    // unmutes within a call.
    EXPECT_EQ(background(view->muteButton), QColor::fromRgbF(1, 1, 1, 0.3));
    EXPECT_EQ(view->statusText(), "Connected with Bo");
    ASSERT_EQ(writers->count(), 2);
    EXPECT_TRUE(writers->last()->path.contains("call_room-b_"));
    EXPECT_NE(writers->last()->path, writers->writers.first()->path);
    clock.advance(2);
    view->endCall();
    ASSERT_EQ(ended.size(), 2);
    EXPECT_NEAR(ended[0].duration, 3, 1e-9);
    EXPECT_NEAR(ended[1].duration, 2, 1e-9);
    // Mute before the room exists only flips the state and the button; the page does nothing.
    view->muteClicked();
    EXPECT_TRUE(view->isMuted);
}

TEST_F(EmbeddedVideoCallViewTest, PageLoadsAndFailuresReachTheStatusLine)
{
    view->startCall("t", "room-l", "Lu");
    StdoutCapture out;
    web().finishLoad(true);
    EXPECT_EQ(view->statusText(), "Connected with Lu");
    // Our own next load replacing a page is no connection failure.
    web().finishLoad(false, "cancelled", true);
    EXPECT_EQ(view->statusText(), "Connected with Lu");
    // A real failure, as opposed to the cancelled load before it, which is marked by the third
    // argument. Only this one may change the status and print an error, hence the count of one
    // below.
    web().finishLoad(false, "Host not found");
    EXPECT_EQ(view->statusText(), "Connection error");
    const QString printed = out.sofar();
    EXPECT_TRUE(printed.contains("📞 EmbeddedVideoCall: WebView loaded\n"));
    EXPECT_TRUE(printed.contains("📞 EmbeddedVideoCall: WebView error - Host not found\n"));
    EXPECT_EQ(printed.count("WebView error"), 1);
}

// Breaks the recording at three stages: opening the file, starting the microphone and finishing
// the file. Each time the call itself must connect, keep its time and end normally, just without a
// path.
TEST_F(EmbeddedVideoCallViewTest, ACallWithoutARecorderGoesOnAndEndsWithoutARecording)
{
    struct Case {
        const char *name;
        QString openError;
        QString micError;
        QString finishError;
        QString printed;
    };
    const QList<Case> cases = {
        {"file", "disk full", "", "", "⚠️ Failed to start audio recording: disk full"},
        {"microphone", "", "device busy", "", "⚠️ Failed to start audio recording: device busy"},
        {"finish", "", "", "write error", "⚠️ Failed to finish audio recording: write error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three errors are set on every pass, empty ones included, so the failure of the
        // previous case doesn't carry over into this one.
        writers->openError = c.openError;
        writers->finishError = c.finishError;
        microphone.setStartError(c.micError);
        ended.clear();
        StdoutCapture out;
        view->startCall("t", "room-f", "Fi");
        EXPECT_EQ(view->statusText(), "Connected with Fi");
        // Only the finish case has a recording under way at this point, since its error comes when
        // the call ends. The other two failed at the start and must not keep a path.
        EXPECT_EQ(view->recordingURL.has_value(), c.finishError.size() > 0);
        clock.advance(8);
        view->endCall();
        const QString printed = out.text();
        ASSERT_EQ(ended.size(), 1);
        EXPECT_FALSE(ended[0].path);
        EXPECT_NEAR(ended[0].duration, 8, 1e-9);
        EXPECT_TRUE(printed.contains(c.printed + "\n")) << printed.toStdString();
        // Nothing that looks like a recording is left, nor a note of one.
        CallRecorder::waitForNotes();
        // The folder isn't emptied between cases, so a file left by an earlier one would show up
        // here too.
        const QStringList left = QDir(CallRecorder::recordingsFolder()).entryList(QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    }
}

// Checks colours at a few chosen points instead of comparing whole pictures, so differences in
// fonts between machines don't matter.
TEST_F(EmbeddedVideoCallViewTest, Renders)
{
    view->startCall("t", "room-p", "Cleo Marsh");
    view->muteClicked();
    const QImage image = view->grab().toImage();
    // The picture is saved only when this variable names a folder; the checks below run either
    // way.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/embedded-video-call.png");
    // The bar's own grey under the status, the red end button in the middle, the orange mute.
    const int barY = view->controlsBar->y();
    EXPECT_EQ(image.pixelColor(8, barY + 4).rgb(), QColor(26, 26, 31).rgb());
    const QPoint end = view->endCallButton->geometry().center() + QPoint(0, barY);
    // Twelve pixels left of the centre is still inside the 40 pixel wide button but beside its
    // symbol. The limits leave room for blending around the nominal 255, 59, 48.
    const QColor red = image.pixelColor(end + QPoint(-12, 0));
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    const QPoint mute = view->muteButton->geometry().center() + QPoint(0, barY);
    const QColor orange = image.pixelColor(mute + QPoint(-11, 0));
    // The green limit separates the mute button's orange, 255, 149, 0, from the end button's red,
    // whose green is 59.
    EXPECT_GT(orange.red(), 200);
    EXPECT_GT(orange.green(), 100);
    EXPECT_LT(orange.blue(), 60);
    view->endCall();
}

// Runs each state at both sizes and accepts either of the bar's two layouts, then holds the one in
// use to its own rules. Which layout appears depends on the width of the text in the font at hand,
// so it is read off the bar's height and not expected beforehand.
TEST_F(EmbeddedVideoCallViewTest, TheBarShowsItsStatusInEveryStateAtTheHomeSizes)
{
    // The view on Home at its widest and in the smallest main window.
    const QSize sizes[] = {QSize(398, 298), QSize(270, 202)};
    const QString longName = "Maximiliane Oberhausen-Wittgenstein";
    const struct {
        const char *name;
        std::function<void()> reach;
        QString status;
    } states[] = {
        {"connecting", [] {}, "Connecting..."},
        {"connected", [&] { view->startCall("t", "room-l", longName); }, "Connected with " + longName},
        {"connected briefly", [&] { view->startCall("t", "room-s", "Bo"); }, "Connected with Bo"},
        {"failed",
            [&] {
                view->startCall("t", "room-f", "Bo");
                web().postFromPage("join-failed:Twilio is not defined");
            },
            "⚠️ Couldn't join: Twilio is not defined"},
    };
    for (const QSize &size : sizes) {
        for (const auto &state : states) {
            SCOPED_TRACE(QString("%1 at %2×%3").arg(state.name).arg(size.width()).arg(size.height()).toStdString());
            // Each pass starts from a new view, so no state or layout is inherited. The new one is
            // built before the old one is destroyed, and web() then refers to the new one's page.
            view = std::make_unique<EmbeddedVideoCallView>(*service);
            view->resize(size);
            view->show();
            state.reach();
            drainMainQueue();
            ASSERT_EQ(view->statusText(), state.status);
            const QStringList faults = LayoutCheck::faults(view.get());
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            // The status shows left of the buttons when it fits there whole; otherwise on a line of
            // its own above them, the bar's whole width, cut with "…" only beyond that and whole
            // in its tooltip.
            const QString shown = view->statusLabel->shownText();
            // The leftmost visible button limits the status text. After a failed join the mute
            // button is hidden, and the end button takes that place.
            QPushButton *first = view->muteButton->isHidden() ? view->endCallButton : view->muteButton;
            const QRect status = view->statusLabel->geometry();
            const bool ownLine = view->controlsBar->height()
                == EmbeddedVideoCallView::controlsHeight + EmbeddedVideoCallView::statusLineHeight;
            if (ownLine) {
                EXPECT_EQ(status.left(), 16);
                // QRect::right() is the last pixel inside, one less than left plus width, hence
                // the + 1. At a width of 398 the status must end at 382, leaving 16 on each side.
                EXPECT_EQ(status.right() + 1, size.width() - 16);
                for (QPushButton *b : {view->muteButton, view->endCallButton, view->cameraButton})
                    EXPECT_TRUE(b->isHidden() || b->y() >= status.bottom() + 1) << b->objectName().toStdString();
                // The extra line is taken from the video: the page gets shorter and still ends
                // exactly where the bar begins.
                EXPECT_EQ(view->webView->widget()->height(), view->controlsBar->y());
            } else {
                EXPECT_EQ(view->controlsBar->height(), EmbeddedVideoCallView::controlsHeight);
                EXPECT_EQ(shown, state.status);
                // At least 8 pixels stay free between the status and the first button.
                EXPECT_LE(status.right() + 1 + 8, first->x());
            }
            if (shown != state.status) {
                // Cutting the text is allowed only after the bar has already grown by a line.
                EXPECT_TRUE(ownLine);
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                EXPECT_EQ(view->statusLabel->toolTip(), state.status);
            }
            view->endCall();
            drainMainQueue();
        }
    }
}

// A call cut by a quit (the view goes with the program) keeps its recording, and the note beside it
// tells the next start whose call it was and how long it ran.
TEST_F(EmbeddedVideoCallViewTest, ACallCutByAQuitLeavesItsRecordingForTheNextStart)
{
    const QDateTime started = clock.now();
    view->startCall("t", "room-q", "Quinn");
    const QString path = QDir(CallRecorder::recordingsFolder())
                             .filePath(QString("call_room-q_%1.m4a").arg(started.toSecsSinceEpoch()));
    ASSERT_TRUE(microphone.runningEngine());
    // Destroying the view without endCall stands for the quit. The file must survive this, unlike
    // after a failed join, where it is deleted.
    view.reset();
    // The room and the caller's name are read back from the note, so it has to be on disk before
    // the folder is searched.
    CallRecorder::waitForNotes();
    ASSERT_TRUE(QFile::exists(path));
    const QList<CallRecorder::LeftRecording> left = CallRecorder::leftRecordings(CallRecorder::recordingsFolder());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].audioPath, path);
    EXPECT_EQ(left[0].roomName, "room-q");
    EXPECT_EQ(left[0].callerName, "Quinn");
}

// Mute and Camera tell a screen reader their state, as their pictures show it: Mute is checked while
// muted, Camera while it sends. Toggled through the screen reader they switch as a click does, and
// a later call starts with both as they were at the first.
TEST_F(EmbeddedVideoCallViewTest, MuteAndCameraTellAScreenReaderTheirState)
{
    view->show();
    view->startCall("t1", "room-a", "Ada");
    drainMainQueue();
    const auto read = [](QPushButton *b) { return AccessibleTree::nameAndState(b); };
    const auto toggle = [](QPushButton *b) {
        // A failed ASSERT returns from this lambda only; the test goes on and reports the checks
        // after it as well.
        ASSERT_TRUE(AccessibleTree::toggle(b));
        drainMainQueue();
    };
    // The two read in opposite senses: Mute is checked when isMuted is true, Camera when
    // isCameraOff is false. A new call therefore starts with one unchecked and the other checked.
    EXPECT_EQ(read(view->muteButton), "Mute not checked");
    EXPECT_EQ(read(view->cameraButton), "Camera checked");
    toggle(view->muteButton);
    EXPECT_TRUE(view->isMuted);
    EXPECT_EQ(Symbols::symbolName(view->muteButton), "mic.slash.fill");
    EXPECT_EQ(read(view->muteButton), "Mute checked");
    toggle(view->cameraButton);
    EXPECT_TRUE(view->isCameraOff);
    EXPECT_EQ(read(view->cameraButton), "Camera not checked");
    // A click from the code's side (the pointer's) says the same.
    view->muteClicked();
    EXPECT_EQ(read(view->muteButton), "Mute not checked");

    // Mute is already off again here, but the camera is still off, so it is the camera's state
    // that shows the reset by the next startCall.
    view->endCall();
    view->startCall("t2", "room-b", "Bo");
    EXPECT_EQ(read(view->muteButton), "Mute not checked");
    EXPECT_EQ(read(view->cameraButton), "Camera checked");
}
