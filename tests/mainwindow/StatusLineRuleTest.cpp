/*
 * Plays short timed stories against a StatusLineRule and checks which line is on screen at each
 * moment. The steps of a story post lines, begin or end jobs, or compare the line the rule reports
 * with the last one it passed to its paint callback. The other tests pin how the text of a line
 * decides its kind, and that a destroyed rule leaves no timer behind. A rule is never handed the
 * clock, yet its waits pass as the FakeScheduler advances, so the tests that make a rule make the
 * scheduler first.
 */
#include "mainwindow/StatusLineRule.h"

#include "design/DesignColors.h"
#include "support/FakeScheduler.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One step of a status-line story: at a time (seconds from the start) a line is written, a job
// begins or ends, or the line on screen is read.
struct Step {
    enum Op { post, begin, end, shows };
    // Seconds since the story began, not since the step before. Steps have to be listed in time
    // order, because the loop advances the clock by the difference.
    double at;
    Op op;
    // The line to post, the line a job brings with it, or the line expected on screen, depending
    // on op. An end step leaves it empty.
    QString text;
    // Ties an end step to the begin step with the same key; post and shows steps leave it empty.
    QString job = {};
};

struct Story {
    const char *name;
    QList<Step> steps;
};

const QString kFailure = QStringLiteral("❌ TTS: voice model missing");
const QString kReady = QStringLiteral("Ready — hold fn to speak");
const QString kResearch = QStringLiteral("🔬 Researching in the background...");

TEST(StatusLineRuleTest, FailuresStayReadableAndJobsComeBack)
{
    // Reads sit just before and just after the moment a line may change. A failure's 3 s count
    // from the failure itself, not from the line that waits: posted at 0 with a ready line at 0.3,
    // it gives way by 3.1 rather than at 3.3. A second failure at 2 counts afresh, so it still
    // shows at 4.5 and is gone at 5.05.
    const QList<Story> stories = {
        {"a ready line 0.3 s after a failure waits until the failure has shown for 3 s",
         {{0, Step::post, kFailure}, {0.3, Step::post, kReady}, {1, Step::shows, kFailure},
          {2.5, Step::shows, kFailure}, {3.1, Step::shows, kReady}}},
        {"a done line waits as well",
         {{0, Step::post, "⚠️ News unavailable — try again later"}, {1, Step::post, "✅ Done! Ready for next"},
          {2.9, Step::shows, "⚠️ News unavailable — try again later"}, {3.05, Step::shows, "✅ Done! Ready for next"}}},
        {"a ready line after 3 s replaces the failure at once",
         {{0, Step::post, kFailure}, {3.2, Step::post, kReady}, {3.2, Step::shows, kReady}}},
        {"a new activity replaces a failure at once and drops the waiting line",
         {{0, Step::post, kFailure}, {0.5, Step::post, kReady}, {1, Step::post, "🔴 Recording..."},
          {1, Step::shows, "🔴 Recording..."}, {5, Step::shows, "🔴 Recording..."}}},
        {"a newer failure replaces the older one and starts its own 3 s",
         {{0, Step::post, kFailure}, {2, Step::post, "❌ No audio recorded"}, {2.5, Step::post, kReady},
          {4.5, Step::shows, "❌ No audio recorded"}, {5.05, Step::shows, kReady}}},
        {"without a failure lines replace each other at once",
         {{0, Step::post, "⏳ Processing..."}, {0.1, Step::post, kReady}, {0.1, Step::shows, kReady}}},
        {"a running job's line stands in for the idle line",
         {{0, Step::begin, kResearch, "research"}, {2, Step::post, kReady}, {2, Step::shows, kResearch},
          {2.5, Step::shows, kResearch}}},
        {"the job's line comes back 3 s after a done line",
         {{0, Step::begin, kResearch, "research"}, {1, Step::post, "⏳ Processing..."},
          {1, Step::shows, "⏳ Processing..."}, {2, Step::post, "✅ Done! Ready for next"},
          {4.9, Step::shows, "✅ Done! Ready for next"}, {5.05, Step::shows, kResearch}}},
        {"the job's line comes back 3 s after a failure",
         {{0, Step::begin, kResearch, "research"}, {1, Step::post, kFailure}, {3.9, Step::shows, kFailure},
          {4.05, Step::shows, kResearch}}},
        {"a failure then ready while a job runs: the failure for 3 s, then the job",
         {{0, Step::begin, kResearch, "research"}, {1, Step::post, kFailure}, {1.3, Step::post, kReady},
          {2.5, Step::shows, kFailure}, {4.05, Step::shows, kResearch}}},
        {"an ended job's line is no longer brought back",
         {{0, Step::begin, kResearch, "research"}, {1, Step::end, {}, "research"},
          {1, Step::post, "✅ Research ready — check Research tab"}, {2, Step::post, kReady},
          {2, Step::shows, kReady}, {10, Step::shows, kReady}}},
        {"ending one job hands the line to the other still running",
         {{0, Step::begin, kResearch, "research"}, {1, Step::begin, "📝 Speaking notes summary...", "speech"},
          {1, Step::shows, "📝 Speaking notes summary..."}, {2, Step::end, {}, "speech"},
          {2, Step::shows, kResearch}, {3, Step::post, kReady}, {3, Step::shows, kResearch}}},
    };
    for (const Story &story : stories) {
        SCOPED_TRACE(story.name);
        // Declared before the rule, so it is destroyed after it and the rule can still cancel a
        // timer on its way out.
        FakeScheduler clock;
        QStringList painted;
        StatusLineRule rule([&painted](const StatusLineRule::Line &line) { painted << line.text; });
        double now = 0;
        for (const Step &step : story.steps) {
            // Turns absolute times into differences: steps at 0, 0.3 and 1 advance the clock by 0,
            // 0.3 and 0.7. Time moves before the step acts, so a wait that has run out by then is
            // settled first.
            clock.advance(step.at - now);
            now = step.at;
            switch (step.op) {
            case Step::post:
                rule.post(step.text, DesignColors::primary());
                break;
            case Step::begin:
                rule.beginJob(step.job, step.text, DesignColors::blue());
                break;
            case Step::end:
                rule.endJob(step.job);
                break;
            case Step::shows:
                EXPECT_EQ(rule.shown().text, step.text) << "at " << step.at << " s";
                // last() must not be called on an empty list. The assertion leaves the whole test,
                // so the stories after this one do not run either.
                ASSERT_FALSE(painted.isEmpty());
                EXPECT_EQ(painted.last(), step.text) << "painted at " << step.at << " s";
                break;
            }
        }
    }
}

TEST(StatusLineRuleTest, KindsByTheLinesOwnMarks)
{
    // The marks decide, not the sense of the words: "Could not generate briefing" tells of a
    // failure but carries no mark, so it counts as progress. Idle lines are the ones known by
    // their opening words instead of an emoji.
    const QList<std::pair<QString, StatusLineRule::Kind>> cases = {
        {"❌ Recording failed: no device", StatusLineRule::Kind::failure},
        {"⚠️ Research failed — try again", StatusLineRule::Kind::failure},
        {"Ready — Hold fn 🌐 to record", StatusLineRule::Kind::idle},
        {"Ready - 2 streams active", StatusLineRule::Kind::idle},
        {"Hold fn 🌐 to ask anything", StatusLineRule::Kind::idle},
        {"✅ Done! Ready for next", StatusLineRule::Kind::done},
        {"🔴 Recording...", StatusLineRule::Kind::progress},
        {"📰 6 headlines", StatusLineRule::Kind::progress},
        {"Could not generate briefing", StatusLineRule::Kind::progress},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(StatusLineRule::kindOf(text), kind) << text.toStdString();
}

TEST(StatusLineRuleTest, ARuleGoneBeforeItsWaitingLineCancelsIt)
{
    FakeScheduler clock;
    // Lives outside the block, so the callback's reference stays valid after the rule is gone and
    // the count can be read at the end.
    int painted = 0;
    {
        StatusLineRule rule([&painted](const StatusLineRule::Line &) { ++painted; });
        rule.post(kFailure, DesignColors::red());
        rule.post(kReady, DesignColors::primary());
        // The failure is painted at once and the ready line has to wait, which takes one timer.
        EXPECT_EQ(clock.pendingTimers(), 1);
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Goes well past the 3 s wait. The count stays at 1, the failure's own painting, because the
    // ready line was dropped with the rule.
    clock.advance(5);
    EXPECT_EQ(painted, 1);
}

} // namespace
