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
        clipboard.userHasCopyAndSelection();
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

// Two answers wait for a stopped terminal that has not read the first one's paste. Stopping one
// of them in its turn takes away that answer's text alone: the other's stays on the clipboard and
// in the selection, and the terminal reads it when it comes back.
TEST_F(PasteQueueStopTest, AStopInItsTurnLeavesTheOtherAnswersOwedText)
{
    for (const bool stopLater : {true, false}) {
        SCOPED_TRACE(stopLater ? "the later answer stopped" : "the earlier answer stopped");
        PasteQueue queue;
        clipboard.userHasCopyAndSelection();
        input.onPaste = {};
        const int pastesBefore = input.pasteCount();
        auto earlier = std::make_shared<StreamingRequest>(captureXterm());
        auto later = std::make_shared<StreamingRequest>(captureXterm());
        EXPECT_EQ(paste(queue, "HT ", earlier).landing, DeferredPaste::Landing::unread);
        EXPECT_EQ(paste(queue, "L1 ", later).landing, DeferredPaste::Landing::unread);
        EXPECT_EQ(input.pasteCount(), pastesBefore + 1);

        const auto &stopped = stopLater ? later : earlier;
        stopped->cancel();
        queue.requestStopped(stopped->id);
        drainMainQueue();
        EXPECT_FALSE(queue.isBusy());
        const QString owed = stopLater ? "HT " : "L1 ";
        EXPECT_EQ(clipboard.text(), owed);
        EXPECT_EQ(clipboard.readAs(xtermWindow, Clipboard::Selection::primary), owed);
    }
}

// The program quits while a paste waits for its terminal, a frozen one that never reads it: from
// then on the paste is served to nobody, and within seconds (the quit's settle, not the paste's
// whole watch) the user's copies are back in both selections and the queue is idle.
TEST_F(PasteQueueStopTest, AQuitGivesTheUsersCopiesBackWithinSeconds)
{
    PasteQueue queue;
    clipboard.userHasCopyAndSelection();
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

// What is left on the clipboard at the end of an answer whose pastes a terminal read, when the user
// copied (or selected) something after the last of them: that copy is what the user has
// afterwards, and what the pastes borrowed comes back around it. A copy that is one of the pasted
// texts (a clipboard manager putting back an older item) is not the user's. Text left without the
// selection (what the reply itself copied) gives the user's selection back, not a pasted piece.
class PasteQueueUsersCopyTest : public PasteQueueStopTest {};

TEST_F(PasteQueueUsersCopyTest, ACopyMadeWhileTheAnswerWasPastedStays)
{
    struct Case {
        const char *name;
        std::function<void(FakeClipboard &)> afterThePastes;
        bool selectionToo;
        QByteArray left;
        bool placed;
        QString clipboardAfter;
        QString selectionAfter;
    };
    const QList<Case> cases = {
        {"nothing copied", [](FakeClipboard &) {}, true, "K1 K2 ", true, "K1 K2 ", "K1 K2 "},
        {"the user copies", [](FakeClipboard &c) { c.userCopies("USERCOPY-1"); }, true, "K1 K2 ", false,
            "USERCOPY-1", "picked"},
        {"the user selects", [](FakeClipboard &c) { c.userCopies("new pick", Clipboard::Selection::primary); },
            true, "K1 K2 ", false, "mine", "new pick"},
        {"a manager puts a pasted text back", [](FakeClipboard &c) { c.userCopies("K1 "); }, true, "K1 K2 ",
            true, "K1 K2 ", "K1 K2 "},
        {"the reply's own copy is left", [](FakeClipboard &) {}, false, "CLIPACTION-9", true, "CLIPACTION-9",
            "picked"},
        {"the user copies after the reply's own copy", [](FakeClipboard &c) { c.userCopies("USERCOPY-2"); },
            false, "CLIPACTION-9", false, "USERCOPY-2", "picked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PasteQueue queue;
        clipboard.userHasCopyAndSelection();
        auto request = std::make_shared<StreamingRequest>(captureXterm());
        ASSERT_EQ(paste(queue, "K1 ", request).landing, DeferredPaste::Landing::unseen);
        ASSERT_EQ(paste(queue, "K2 ", request).landing, DeferredPaste::Landing::unseen);
        // Made by another program: the display knows at once, this program hears of it later.
        c.afterThePastes(clipboard);
        std::optional<bool> placed;
        queue.leaveOnClipboard(c.left, [&](bool p) { placed = p; }, {}, c.selectionToo, request->id);
        ASSERT_TRUE(waitUntil([&] { return placed.has_value(); }));
        drainMainQueue();
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(c.selectionAfter));
        EXPECT_FALSE(queue.isBusy());
    }
}
