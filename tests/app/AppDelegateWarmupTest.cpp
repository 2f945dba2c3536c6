/*
 * Checks how the application delegate turns container statuses and warm-up answers into overlay
 * text, readiness, retries and keep-alive calls. A test launches the delegate on fakes, feeds a
 * status through `containerHandler`, then answers the warm-up this starts by taking its completion
 * from `warmups` and calling it with true or false. Results reach the labels and the status line
 * through the main queue, so it is drained before they are read. Delays are stepped through by
 * advancing the harness's `clock`, without real waiting.
 */
#include "AppHarness.h"

#include "app/LoadingOverlayView.h"
#include "design/DesignColors.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct Launched : AppHarness {
    Launched()
    {
        // The setup flag has to be in the defaults before launchApp(), whose wait ends either at
        // the setup gate or after a finished start; these tests need the finished start.
        recordSetupDone();
        launchApp();
        drainMainQueue();
    }
    // Drains first, so that a status just handed over has reached the label. With no overlay it
    // returns a null string, which fails a comparison with text instead of dereferencing null.
    QString overlayText()
    {
        drainMainQueue();
        return app->loadingOverlay() ? app->loadingOverlay()->statusLabel()->text() : QString();
    }
};

} // namespace

TEST(AppDelegateWarmup, ContainerStatusesDriveTheOverlay)
{
    Launched h;
    ASSERT_TRUE(h.app->loadingOverlay());
    EXPECT_EQ(h.overlayText(), "Starting Quovell Intelligence...");
    struct Case {
        DockerASRStatus status;
        QString text;
        QStringList labels; // empty: unchanged
    };
    // Position p here is label(p) on the overlay. Cloud Sync stays at … in both lists: the
    // container's state does not mark it failed.
    const QStringList failed{"RezazUZ ✗", "Language Model ✗", "Agent Server ✗", "Cloud Sync…"};
    const QStringList pending{"RezazUZ…", "Language Model…", "Agent Server…", "Cloud Sync…"};
    // The rows run in order on one harness, so each starts from the labels the previous one left.
    // `stopped` therefore comes after a row that put ✗ on three services, and has to bring them
    // back to ….
    const Case cases[] = {
        {DockerASRStatus::notInstalled, "📦 Docker not found — setting it up...", failed},
        {DockerASRStatus::installingDocker, "📦 Installing Docker, please wait...", {}},
        {DockerASRStatus::stopped, "Restarting services...", pending},
        {DockerASRStatus::dockerStopped, "🐳 Waiting for Docker...", failed},
        {DockerASRStatus::imagePulling, "📥 Downloading AI models (first time)...", {}},
        {DockerASRStatus::containerStarting, "Starting Quovell Intelligence...", {}},
        {DockerASRStatus::makeError("Failed to start ASR service"), "⚠️ Failed to start ASR service", {}},
    };
    for (const Case &c : cases) {
        h.containerHandler(c.status);
        EXPECT_EQ(h.overlayText(), c.text);
        if (!c.labels.isEmpty()) {
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(h.app->loadingOverlay()->label(p)->text(), c.labels[p]) << c.text.toStdString();
        }
    }
    // An error restarts the container 2 s later, without limit.
    EXPECT_EQ(h.count("startContainer"), 1);
    // The count was still 1 right after the error, the start made at launch, so the restart comes
    // from the timer and not from the handler itself.
    h.clock.advance(2.0);
    EXPECT_EQ(h.count("startContainer"), 2);
    EXPECT_FALSE(h.app->isAppReady());
}

// While Docker is awaited from the user the overlay says what to do and offers to look again.
TEST(AppDelegateWarmup, AwaitedDockerShowsWhatToDoAndChecksAgainOnRequest)
{
    Launched h;
    LoadingOverlayView *overlay = h.app->loadingOverlay();
    ASSERT_TRUE(overlay);
    struct Case {
        DockerASRStatus status;
        QString text;
        QString detail; // shown under the card
        bool button;
    };
    // Going from an awaiting row to a plain one matters as much as the reverse: the detail text
    // and the button have to disappear again, as in the last row.
    const Case cases[] = {
        {DockerASRStatus::notInstalled, "📦 Docker not found — setting it up...", "", false},
        {DockerASRStatus::makeAwaiting(DockerASRStatus::notInstalled, "Install Docker Engine with: sudo apt-get install -y docker.io (or Docker Desktop)."),
            "📦 Waiting for Docker...", "Install Docker Engine with: sudo apt-get install -y docker.io (or Docker Desktop).", true},
        // Stopped, the user not yet told what to do (the alert is still up): nothing to look again for.
        {DockerASRStatus::dockerStopped, "🐳 Waiting for Docker...", "", false},
        {DockerASRStatus::makeAwaiting(DockerASRStatus::dockerStopped, "Start it with: sudo systemctl start docker"),
            "🐳 Waiting for Docker...", "Start it with: sudo systemctl start docker", true},
        {DockerASRStatus::containerStarting, "Starting Quovell Intelligence...", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        h.containerHandler(c.status);
        EXPECT_EQ(h.overlayText(), c.text);
        // isHidden() reads the widget's own flag, so the check holds even if the window around it
        // was never shown; isVisible() would also depend on the parents.
        EXPECT_EQ(!overlay->waitingLabel()->isHidden(), !c.detail.isEmpty());
        EXPECT_EQ(overlay->waitingLabel()->text(), c.detail);
        EXPECT_EQ(!overlay->checkAgainButton()->isHidden(), c.button);
        if (c.button) {
            // Two rows click the button on the same harness, so the count is compared with its
            // value before the click: 0 to 1, then 1 to 2.
            const int before = h.count("checkDockerAgain");
            overlay->checkAgainButton()->click();
            EXPECT_EQ(h.count("checkDockerAgain"), before + 1);
        }
    }
    EXPECT_EQ(h.count("startContainer"), 1) << "looking again is no new start";
}

TEST(AppDelegateWarmup, SuccessOnTheFirstAttemptMakesTheAppReady)
{
    Launched h;
    h.containerHandler(DockerASRStatus::running);
    EXPECT_EQ(h.overlayText(), "Connecting to services...");
    ASSERT_EQ(h.warmups.size(), 1);
    // This only reports the services one by one. The third flag is false, so label(2) gets ✗, but
    // the attempt stays open until its completion is called.
    h.warmupStatusHandler({true, true, false, true});
    drainMainQueue();
    EXPECT_EQ(h.app->loadingOverlay()->label(2)->text(), "Agent Server ✗");
    EXPECT_EQ(h.app->loadingOverlay()->label(1)->text(), "Language Model ✓");

    // Not ready yet: a press is refused.
    h.keyTap.press();
    drainMainQueue();
    EXPECT_EQ(h.statuses.last().first, "⏳ Still loading, please wait...");
    EXPECT_EQ(h.statuses.last().second, DesignColors::orange());
    EXPECT_EQ(h.count("startRecorder"), 0);
    h.keyTap.release();
    drainMainQueue();

    // Readiness follows the completion's answer: true is enough although the last report had the
    // agent down. takeFirst() also removes the completion, so `warmups` then holds only attempts
    // not yet answered.
    h.warmups.takeFirst()(true);
    drainMainQueue();
    EXPECT_TRUE(h.app->isAppReady());
    EXPECT_EQ(h.statuses.last().first, "✅ Ready — Hold Right Ctrl to record");
    EXPECT_EQ(h.app->warmup().warmupRetryCount(), 0);
}

TEST(AppDelegateWarmup, RetriesWithGrowingDelaysThenDeclaresReadyAnyway)
{
    Launched h;
    h.containerHandler(DockerASRStatus::running);
    // Wait after failure k, in seconds: 2 + 0.5 · k, capped at 5. Failure 1 gives 2.5, failure 6
    // reaches 5.0, and failures 7 to 10 stay there.
    const double delays[10] = {2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.0, 5.0, 5.0, 5.0};
    for (int k = 1; k <= 10; ++k) {
        ASSERT_EQ(h.warmups.size(), 1) << k;
        h.warmups.takeFirst()(false);
        drainMainQueue();
        EXPECT_EQ(h.overlayText(), "Waiting for services... (" + QString::number(k) + "/10)");
        EXPECT_EQ(h.app->warmup().warmupRetryCount(), k);
        // Stops just short of the delay, then steps just past it: for k = 1 the clock stands at
        // 2.49 s with no new attempt, then at 2.51 s with one. The next delay starts at the
        // following failure, so the extra 0.01 s does not add up.
        h.clock.advance(delays[k - 1] - 0.01);
        EXPECT_TRUE(h.warmups.isEmpty()) << "attempt " << k << " came early";
        h.clock.advance(0.02);
    }
    // This is the eleventh attempt: the first one and ten retries. Its failure schedules no
    // further wait but makes the app ready with a warning, and the counter returns to 0.
    ASSERT_EQ(h.warmups.size(), 1);
    EXPECT_FALSE(h.app->isAppReady());
    h.warmups.takeFirst()(false);
    drainMainQueue();
    EXPECT_TRUE(h.app->isAppReady());
    EXPECT_EQ(h.app->warmup().warmupRetryCount(), 0);
    EXPECT_EQ(h.statuses.last().first, "⚠️ Some services may be slow");
    EXPECT_EQ(h.statuses.last().second, DesignColors::orange());
    // The overlay outlives the ready state briefly; after 0.3 s the delegate no longer has one.
    h.clock.advance(0.3);
    EXPECT_FALSE(h.app->loadingOverlay());
}

TEST(AppDelegateWarmup, AServiceComingUpDuringRetriesResetsTheCounter)
{
    Launched h;
    h.containerHandler(DockerASRStatus::running);
    h.warmups.takeFirst()(false);
    drainMainQueue();
    // Exactly the first delay, so the second attempt is waiting to be answered. The counter stands
    // at 1 here and its success puts it back to 0.
    h.clock.advance(2.5);
    h.warmups.takeFirst()(true);
    drainMainQueue();
    EXPECT_EQ(h.app->warmup().warmupRetryCount(), 0);
    EXPECT_TRUE(h.app->isAppReady());
}

TEST(AppDelegateWarmup, ReadinessDoesNotNeedAnOverlay)
{
    AppHarness h;
    // Has to be set before launchApp(), because make() reads it when it builds the delegate.
    // `Launched` launches in its constructor, which would be too late, so the plain harness is
    // used.
    h.hasContentView = false;
    h.recordSetupDone();
    h.launchApp();
    ASSERT_FALSE(h.app->loadingOverlay());
    h.containerHandler(DockerASRStatus::running);
    h.warmups.takeFirst()(true);
    drainMainQueue();
    EXPECT_TRUE(h.app->isAppReady());
    EXPECT_EQ(h.statuses.last().first, "✅ Ready — Hold Right Ctrl to record");
}

TEST(AppDelegateWarmup, TheReadyLineNamesTheKeyTheTapWatches)
{
    struct Case {
        QString keysym;
        QString ready;
    };
    // A new harness for each key, with the keysym set before the launch. Two keysyms get a
    // friendlier name, while F12 appears as it is.
    for (const Case &c : {Case{"XF86Fn", "✅ Ready — Hold Fn to record"}, Case{"Control_R", "✅ Ready — Hold Right Ctrl to record"},
             Case{"F12", "✅ Ready — Hold F12 to record"}}) {
        AppHarness h;
        h.keyTap.keysym = c.keysym;
        h.hasContentView = false;
        h.recordSetupDone();
        h.launchApp();
        h.containerHandler(DockerASRStatus::running);
        h.warmups.takeFirst()(true);
        drainMainQueue();
        EXPECT_EQ(h.statuses.last().first, c.ready);
    }
}

TEST(AppDelegateWarmup, KeepAliveEvery120SecondsReplacedOnRestart)
{
    Launched h;
    h.containerHandler(DockerASRStatus::running);
    // The first prewarm comes with the "running" status itself, before the warm-up is answered;
    // the timer adds the next one 120 s later.
    EXPECT_EQ(h.count("prewarmLLM"), 1);
    h.warmups.takeFirst()(true);
    drainMainQueue();
    h.clock.advance(120);
    EXPECT_EQ(h.count("prewarmLLM"), 2);
    // A second "running" (after a restart): a new warm-up, one keep-alive timer, readiness kept.
    h.containerHandler(DockerASRStatus::running);
    EXPECT_EQ(h.count("warmup"), 2);
    EXPECT_EQ(h.count("prewarmLLM"), 3);
    // Leaves only the lines written after the restart, so that the loop at the end judges the
    // failed second warm-up alone.
    h.statuses.clear();
    h.warmups.takeFirst()(false);
    drainMainQueue();
    h.clock.advance(120);
    // Three so far plus one from the timer. Had the first timer survived the restart, both would
    // have fired in these 120 s and the count would be 5.
    EXPECT_EQ(h.count("prewarmLLM"), 4);
    EXPECT_TRUE(h.app->isAppReady());
    for (const auto &s : h.statuses)
        EXPECT_NE(s.first, "⚠️ Some services may be slow");
}
