/*
 * Drives PersonalityTestView through its five questions with a fake clock and fake audio inputs,
 * so that countdowns and pauses need no real waiting. Two kinds of time meet here: the countdown
 * and the pause after an answer move with clock->advance(), while the recorder's replies arrive
 * through the main loop and need waitUntil. TestViewRig joins the two in press() and record(). The
 * tests then read labels, colours, answers and recorded files back from the view.
 */
#include "design/DesignColors.h"
#include "design/HoverButton.h"
#include "design/Layer.h"
#include "personalisation/PersonalityTestDelegate.h"
#include "personalisation/PersonalityTestView.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "recording/AudioRecorder.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Delegate : QObject, PersonalityTestDelegate {
    // Keeps one entry per call, so a completion that comes too early or twice can be told from a
    // single one.
    QList<QList<PersonalityAnswer>> calls;
    void personalityTestDidComplete(const QList<PersonalityAnswer> &answers) override { calls << answers; }
};

QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

QColor background(const QWidget *w)
{
    // The cast is there because the layer is asked for through a non-const widget; the helper
    // itself just reads the colour.
    return Layer::ensure(const_cast<QWidget *>(w))->backgroundColor();
}

struct TestViewRig {
    std::shared_ptr<FakeScheduler> clock = std::make_shared<FakeScheduler>();
    FakeAudioInputs inputs;
    Delegate delegate;
    std::unique_ptr<PersonalityTestView> view;

    TestViewRig()
    {
        view = std::make_unique<PersonalityTestView>(QSize(800, 600));
        view->setDelegate(&delegate, &delegate);
    }
    ~TestViewRig()
    {
        // Members are destroyed after this body has run, so without the explicit reset the view
        // would still exist when the shared scheduler is cleared.
        view.reset();
        Scheduler::setShared(nullptr);
    }
    // Presses the record button and lets the recorder answer on the main queue.
    void press()
    {
        view->recordButtonClicked();
        // The click returns before the recorder has answered, so isRecording() and the status text
        // can be relied on once it is no longer busy. On a timeout the ASSERT leaves press(), not
        // the test that called it.
        ASSERT_TRUE(waitUntil([&] { return !view->isRecorderBusy(); }));
    }
    // Covers both ways a recording ends: after 2 seconds the countdown still runs and a second
    // press stops it, while at 20 seconds the view has already stopped by itself and no press is
    // needed.
    void record(double seconds)
    {
        press();
        ASSERT_TRUE(view->isRecording());
        inputs.feedConstant(0.2f, 1600);
        clock->advance(seconds);
        if (view->isRecording())
            press();
    }
};

} // namespace

TEST(PersonalityTestView, FiveSkipsHandTheDelegateFiveEmptyAnswersAtOnce)
{
    // Skips need no clock movement: four of them lead from question 1 to 5, and the fifth calls
    // the delegate before it returns. A skipped question still yields an answer, so ids 1 to 5 are
    // present, without audio and with a duration of 0.
    TestViewRig rig;
    EXPECT_EQ(rig.view->progressLabel->text(), "Question 1 of 5");
    for (int i = 0; i < 4; ++i)
        rig.view->skipButtonClicked();
    EXPECT_EQ(rig.view->progressLabel->text(), "Question 5 of 5");
    EXPECT_TRUE(rig.delegate.calls.isEmpty());
    rig.view->skipButtonClicked();
    ASSERT_EQ(rig.delegate.calls.size(), 1);
    const auto answers = rig.delegate.calls.first();
    ASSERT_EQ(answers.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(answers[i].questionId, i + 1);
        EXPECT_FALSE(answers[i].audioURL);
        EXPECT_TRUE(answers[i].transcript.isEmpty());
        EXPECT_EQ(answers[i].durationMs, 0);
    }
    // At the end the dots stay filled but the pulse is gone; in the middle of the test the dots
    // reached so far pulse as well.
    for (QWidget *dot : rig.view->progressDots) {
        EXPECT_EQ(background(dot), DesignColors::primary());
        EXPECT_FALSE(PersonalityTestView::isPulsing(dot));
    }
}

TEST(PersonalityTestView, ARecordingLeftToRunCountsDownStopsItselfAndMovesOnASecondLater)
{
    TestViewRig rig;
    rig.press();
    ASSERT_TRUE(rig.view->isRecording());
    EXPECT_EQ(rig.view->recordButton->text(), "⏹ Stop Recording");
    EXPECT_EQ(background(rig.view->recordButton), DesignColors::red());
    EXPECT_TRUE(rig.view->skipButton->isHidden());
    EXPECT_EQ(rig.view->statusLabel->text(), "Recording...");
    rig.inputs.feedConstant(0.3f, 1600);
    // The colour switches at remaining < 6: tick 14 shows 0:06 and is still dark, tick 15 shows
    // 0:05 and is the first red one. Tick 20 shows 0:00 and also ends the recording.
    for (int tick = 1; tick <= 20; ++tick) {
        rig.clock->advance(1.0);
        const int remaining = 20 - tick;
        EXPECT_EQ(rig.view->timerLabel->text(), QString::asprintf("0:%02d", remaining));
        EXPECT_EQ(textColour(rig.view->timerLabel), remaining < 6 ? DesignColors::red() : DesignColors::textDark())
            << remaining;
    }
    EXPECT_FALSE(rig.view->isRecording());
    // The view leaves the recording state within the last tick, but the recorder finishes later on
    // the main loop, and the answer is checked after that.
    ASSERT_TRUE(waitUntil([&] { return !rig.view->isRecorderBusy(); }));
    EXPECT_EQ(rig.view->statusLabel->text(), "✓ Answer recorded");
    ASSERT_EQ(rig.view->answers().size(), 1);
    const PersonalityAnswer answer = rig.view->answers().first();
    EXPECT_EQ(answer.questionId, 1);
    ASSERT_TRUE(answer.audioURL);
    EXPECT_TRUE(QFile::exists(*answer.audioURL));
    // Follows the clock, 20 ticks of 1000 ms, not the amount of audio: the next test feeds the
    // same 1600 and gets another duration.
    EXPECT_EQ(answer.durationMs, 20000);
    EXPECT_EQ(rig.view->currentQuestionIndex(), 0);
    // The pause lasts exactly one second: at 0.99 the first question is still shown, and the last
    // 0.01 brings the second.
    rig.clock->advance(0.99);
    EXPECT_EQ(rig.view->currentQuestionIndex(), 0);
    rig.clock->advance(0.01);
    EXPECT_EQ(rig.view->currentQuestionIndex(), 1);
    EXPECT_EQ(rig.view->progressLabel->text(), "Question 2 of 5");
    EXPECT_EQ(rig.view->timerLabel->text(), "0:20");
    EXPECT_FALSE(rig.view->skipButton->isHidden());
    EXPECT_TRUE(rig.view->recordButton->isEnabled());
}

TEST(PersonalityTestView, AStopByHandKeepsTheRecordersDurationAndPressesDuringThePauseDoNothing)
{
    TestViewRig rig;
    rig.press();
    rig.inputs.feedConstant(0.2f, 1600);
    rig.clock->advance(3.0);
    rig.clock->advance(0.25); // between ticks
    rig.press();
    ASSERT_EQ(rig.view->answers().size(), 1);
    // The countdown moves in whole seconds and would give 3000; 3250 can come only from a time
    // that includes the quarter second after the third tick.
    EXPECT_EQ(rig.view->answers().first().durationMs, 3250);
    // The pause: the button is off, and neither record nor skip changes anything.
    EXPECT_FALSE(rig.view->recordButton->isEnabled());
    // press() calls the slot directly and so gets past the disabled button; the view has to ignore
    // the call by itself.
    rig.press();
    rig.view->skipButtonClicked();
    EXPECT_FALSE(rig.view->isRecording());
    EXPECT_EQ(rig.view->answers().size(), 1);
    rig.clock->advance(1.0);
    EXPECT_EQ(rig.view->currentQuestionIndex(), 1);
    EXPECT_TRUE(rig.view->recordButton->isEnabled());
}

TEST(PersonalityTestView, AFailedStartKeepsSkipAndTheFullClock)
{
    TestViewRig rig;
    // Must be set before the press, since the press is what asks for the start.
    rig.inputs.setStartError("device busy");
    rig.press();
    EXPECT_FALSE(rig.view->isRecording());
    EXPECT_TRUE(rig.view->statusLabel->text().startsWith("Recording failed: ")) << rig.view->statusLabel->text().toStdString();
    EXPECT_EQ(textColour(rig.view->statusLabel), DesignColors::red());
    EXPECT_FALSE(rig.view->skipButton->isHidden());
    EXPECT_EQ(rig.view->timerLabel->text(), "0:20");
    EXPECT_EQ(rig.view->recordButton->text(), "🎤 Start Recording");
    // A running countdown would now show 0:17, so an unchanged 0:20 proves that the failed start
    // left no timer going.
    rig.clock->advance(3.0);
    EXPECT_EQ(rig.view->timerLabel->text(), "0:20");
}

// The sound server does not answer the recorder: the view keeps answering, presses while the start
// waits make no second recording and skip nothing, and the start's outcome shows as before once
// it comes.
TEST(PersonalityTestView, AStartThatHangsAnswersLater)
{
    struct Case {
        const char *name;
        QString error;
        QString status;
    };
    const Case cases[] = {{"starts", {}, "Recording..."}, {"fails", "device busy", "Recording failed: device busy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestViewRig rig;
        rig.inputs.setStartError(c.error);
        // Held before the click, so that the start cannot finish until the checks below are done.
        rig.inputs.holdServer();
        MainLoopTicker ticker;

        rig.view->recordButtonClicked();
        // One waiting call means the start has reached the held server; without this wait the
        // checks might run before the recorder had asked for anything.
        ASSERT_TRUE(waitUntil([&] { return rig.inputs.callsWaiting() == 1; }));
        ASSERT_TRUE(ticker.keepsTurning());
        EXPECT_TRUE(rig.view->isRecorderBusy());
        EXPECT_FALSE(rig.view->isRecording());
        EXPECT_EQ(rig.view->recordButton->text(), "🎤 Start Recording");
        // Both clicks arrive while the recorder is busy but isRecording() is still false, so a
        // guard on isRecording() alone would let them through.
        rig.view->recordButtonClicked();
        rig.view->skipButtonClicked();
        EXPECT_EQ(rig.view->currentQuestionIndex(), 0);
        EXPECT_TRUE(rig.view->answers().isEmpty());

        rig.inputs.releaseServer();
        ASSERT_TRUE(waitUntil([&] { return !rig.view->isRecorderBusy(); }));
        EXPECT_EQ(rig.view->statusLabel->text(), c.status);
        // A single start shows that the second click was dropped and not queued for later; a
        // failed start is not counted.
        EXPECT_EQ(rig.inputs.starts(), c.error.isEmpty() ? 1 : 0);
        EXPECT_EQ(rig.view->isRecording(), c.error.isEmpty());
        if (rig.view->isRecording()) {
            rig.inputs.feedConstant(0.2f, 4096);
            rig.press();
            ASSERT_EQ(rig.view->answers().size(), 1);
            EXPECT_TRUE(rig.view->answers().first().audioURL);
        }
    }
}

TEST(PersonalityTestView, DotsOnQuestionThreeAndBarHeights)
{
    TestViewRig rig;
    // Question 1 is left by a recording and its one-second pause, question 2 by a skip, so the
    // dots are checked after both ways of moving on.
    rig.record(2.0);
    rig.clock->advance(1.0);
    rig.view->skipButtonClicked();
    EXPECT_EQ(rig.view->progressLabel->text(), "Question 3 of 5");
    const auto &dots = rig.view->progressDots;
    // Index 2 is the current question: the two answered ones and the current one are filled and
    // pulse, the last two do neither.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(background(dots[i]), i <= 2 ? DesignColors::primary() : DesignColors::stroke()) << i;
        EXPECT_EQ(PersonalityTestView::isPulsing(dots[i]), i <= 2) << i;
    }

    rig.view->updateWaveform(0);
    for (QWidget *bar : rig.view->waveBars) {
        EXPECT_EQ(bar->height(), 4);
        // With the least height of 4 the bar starts at 18, which puts its lower edge at 40 - 18 =
        // 22.
        EXPECT_EQ(bar->y(), 40 - 18 - 4);
    }
    // The sine lies between -1 and 1, so the factor runs from 0.4 to 1.0 and the height from 0.4 *
    // 32 + 4 = 16.8 to 36. The 0.5 * i shifts the phase from bar to bar.
    for (int i = 0; i < PersonalityTestView::barCount; ++i) {
        const qreal h = PersonalityTestView::barHeight(1.0f, i);
        EXPECT_GE(h, 16.8 - 1e-9);
        EXPECT_LE(h, 36.0 + 1e-9);
        EXPECT_NEAR(h, (0.7 + 0.3 * std::sin(8.0 + 0.5 * i)) * 32 + 4, 1e-9);
    }
    // The level acts twice: at 0.5 it halves the range from 32 to 16 and the phase from 8.0 to
    // 4.0, to which bar 2 adds 1.0.
    EXPECT_NEAR(PersonalityTestView::barHeight(0.5f, 2), (0.7 + 0.3 * std::sin(4.0 + 1.0)) * 16 + 4, 1e-9);
}

TEST(PersonalityTestView, TheRecordingsGoAwayWithTheRecorder)
{
    TestViewRig rig;
    rig.record(2.0);
    const QString file = *rig.view->answers().first().audioURL;
    EXPECT_TRUE(QFile::exists(file));
    // The recorded files last no longer than the view, so whatever needs the audio has to read it
    // before the view is destroyed.
    rig.view.reset();
    EXPECT_FALSE(QFile::exists(file));
}
