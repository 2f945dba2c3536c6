#include "voice/PasteQueue.h"

#include "TypingFixture.h"
#include "voice/StreamingRequest.h"

#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace {
// A job that records its name when it runs and ends only when the test lets it.
struct Recorder {
    QStringList ran;
    QList<std::function<void()>> running;
    std::function<void(std::function<void()>)> job(const QString &name)
    {
        return [this, name](std::function<void()> ended) {
            ran << name;
            running << std::move(ended);
        };
    }
    void endAll()
    {
        for (auto &e : std::exchange(running, {}))
            e();
    }
};
} // namespace

// A place taken in the queue holds the jobs queued after it until it is filled, then runs in its
// place; one given up lets them go; one filled after the queue stopped is dropped.
TEST(PasteQueueTest, AReservedTurnKeepsItsPlace)
{
    FakeScheduler clock;
    FakeClipboard clipboard;

    {
        PasteQueue queue;
        Recorder r;
        queue.run(r.job("first"));
        auto turn = queue.reserve();
        queue.run(r.job("after"));
        r.endAll();
        EXPECT_EQ(r.ran, QStringList{"first"}) << "a job behind an unfilled turn waits";
        queue.run(r.job("filled"), {}, turn);
        EXPECT_EQ(r.ran, (QStringList{"first", "filled"}));
        r.endAll();
        EXPECT_EQ(r.ran, (QStringList{"first", "filled", "after"}));
        r.endAll();
        EXPECT_FALSE(queue.isBusy());
    }
    {
        PasteQueue queue;
        Recorder r;
        auto turn = queue.reserve();
        queue.run(r.job("after"));
        EXPECT_TRUE(r.ran.isEmpty());
        turn.reset(); // given up: its last copy is gone
        drainMainQueue();
        EXPECT_EQ(r.ran, QStringList{"after"});
        r.endAll();
    }
    {
        PasteQueue queue;
        Recorder r;
        auto turn = queue.reserve();
        queue.stop();
        bool dropped = false;
        queue.run(r.job("late"), [&] { dropped = true; }, turn);
        EXPECT_TRUE(dropped);
        EXPECT_TRUE(r.ran.isEmpty());
    }
    {
        // Two turns filled in the opposite order still run in the order they were taken.
        PasteQueue queue;
        Recorder r;
        auto one = queue.reserve();
        auto two = queue.reserve();
        queue.run(r.job("two"), {}, two);
        EXPECT_TRUE(r.ran.isEmpty());
        queue.run(r.job("one"), {}, one);
        EXPECT_EQ(r.ran, QStringList{"one"});
        r.endAll();
        EXPECT_EQ(r.ran, (QStringList{"one", "two"}));
        r.endAll();
    }
}

// What is left on the clipboard for a terminal's Shift+Insert is in the selection too.
TEST(PasteQueueTest, TextLeftForTheSelectionKeysIsInTheSelectionToo)
{
    FakeScheduler clock;
    FakeClipboard clipboard;
    PasteQueue queue;
    std::optional<bool> placed;
    queue.leaveOnClipboard("plain", [&](bool p) { placed = p; });
    EXPECT_EQ(placed, std::optional<bool>(true));
    EXPECT_EQ(clipboard.text(), "plain");
    EXPECT_EQ(clipboard.selectionText(), std::nullopt);
    queue.leaveOnClipboard("both", {}, {}, true);
    EXPECT_EQ(clipboard.text(), "both");
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("both"));
}

// A request's texts that its terminal read stay on the clipboard and in the selection until it
// ends. Stopped, what they displaced comes back in both, in its turn: after the job in front of it.
// A text left on the clipboard for the user since is not given back over.
class PasteQueueStopTest : public TypingFixture {
protected:
    void SetUp() override
    {
        TypingFixture::SetUp();
        addXterm();
        input.onPaste = [this] { clipboard.readAs(xtermWindow, Clipboard::Selection::primary); };
    }

    // Runs the queue's paste to its end in virtual time.
    DeferredPaste::Outcome paste(PasteQueue &queue, const QString &text, const std::shared_ptr<StreamingRequest> &request)
    {
        std::optional<DeferredPaste::Outcome> outcome;
        GrowingText pieces;
        pieces.append(text);
        queue.paste(pieces, request->cursorContext, request, [&](const DeferredPaste::Outcome &o) { outcome = o; });
        EXPECT_TRUE(waitUntil(
            [&] {
                clock.advance(0.005);
                return outcome.has_value();
            },
            60000));
        return outcome.value_or(DeferredPaste::Outcome{});
    }
};

TEST_F(PasteQueueStopTest, AStoppedRequestGetsTheUsersCopyBackInItsTurn)
{
    for (const bool leftSince : {false, true}) {
        SCOPED_TRACE(leftSince ? "an answer left on the clipboard since" : "nothing since");
        PasteQueue queue;
        clipboard.userCopies("mine");
        clipboard.userCopies("picked", Clipboard::Selection::primary);
        clipboard.deliverChanges();
        auto request = std::make_shared<StreamingRequest>(captureXterm());
        EXPECT_EQ(paste(queue, "K1 ", request).landing, DeferredPaste::Landing::unseen);
        EXPECT_EQ(paste(queue, "K2 ", request).landing, DeferredPaste::Landing::unseen);
        if (leftSince)
            queue.leaveOnClipboard("left for the user", {}, {}, true);
        Recorder r;
        queue.run(r.job("in front"));
        request->cancel();
        queue.requestStopped(request->id);
        drainMainQueue();
        // The stopped text is served to nobody, and nothing comes back before its turn.
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(leftSince ? "left for the user" : ""));
        r.endAll();
        drainMainQueue();
        EXPECT_FALSE(queue.isBusy());
        EXPECT_EQ(clipboard.text(), leftSince ? "left for the user" : "mine");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(leftSince ? "left for the user" : "picked"));
    }
}

// The program quits while a paste waits for its terminal, a frozen one that never reads it: from
// then on the paste is served to nobody, and within seconds (the quit's settle, not the paste's
// whole watch) the user's copies are back in both selections and the queue is idle.
TEST_F(PasteQueueStopTest, AQuitGivesTheUsersCopiesBackWithinSeconds)
{
    PasteQueue queue;
    clipboard.userCopies("mine");
    clipboard.userCopies("picked", Clipboard::Selection::primary);
    clipboard.deliverChanges();
    input.onPaste = {};
    auto request = std::make_shared<StreamingRequest>(captureXterm());
    GrowingText pieces;
    pieces.append("K1 ");
    std::optional<DeferredPaste::Outcome> outcome;
    queue.paste(pieces, request->cursorContext, request, [&](const DeferredPaste::Outcome &o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return !input.events().isEmpty();
    }));
    ASSERT_EQ(clipboard.selectionText(), std::optional<QString>("K1 "));

    const double quitAt = clock.uptime();
    request->cancel(); // the quit stops every request
    queue.stop();
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(""));
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(0.005);
            return outcome.has_value();
        },
        60000));
    EXPECT_LE(clock.uptime() - quitAt, 2.5);
    EXPECT_EQ(outcome->landing, DeferredPaste::Landing::abandoned);
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("picked"));
    EXPECT_FALSE(queue.isBusy());
}
