#include "voice/DeferredPaste.h"

#include "TypingFixture.h"

#include "core/Logger.h"

class DeferredPasteTest : public TypingFixture {
protected:
    // Runs one paste to its end in virtual time.
    DeferredPaste::Outcome run(const QString &text, const std::shared_ptr<CursorContext> &context,
        std::shared_ptr<DeferredPaste::ClipboardLoan> loan = {})
    {
        std::optional<DeferredPaste::Outcome> outcome;
        auto paste = std::make_shared<DeferredPaste>(
            text, context, nullptr, [&](const DeferredPaste::Outcome &o) { outcome = o; }, std::move(loan));
        paste->start();
        for (int i = 0; i < 400 && !outcome; ++i)
            clock.advance(0.005);
        EXPECT_TRUE(outcome);
        return outcome.value_or(DeferredPaste::Outcome{});
    }
};

TEST_F(DeferredPasteTest, WaitsLongerForLongerTexts)
{
    const std::pair<int, int> cases[] = {{0, 100}, {100, 120}, {999, 299}, {1000, 300}, {50000, 300}};
    for (auto [chars, ms] : cases)
        EXPECT_EQ(DeferredPaste::pasteWaitMs(chars), ms) << chars;
}

TEST_F(DeferredPasteTest, NothingIsPastedWhenTheTargetIsGoneOrStaysBehind)
{
    // An application that will not come to the front.
    constexpr qint64 stubbornPid = 400;
    ws.addApplication({stubbornPid, "org.example.Stubborn", "Stubborn"}, true);
    ws.addWindow(stubbornPid, "Draft");
    ax.addWindow(stubbornPid, "Draft");
    struct Case {
        qint64 pid;
        std::function<void()> arrange;
        QString status;
    };
    const Case cases[] = {
        {editorPid, [&] { ws.removeApplication(editorPid); }, "⚠️ Notes has quit — the answer is on the clipboard"},
        {stubbornPid, [&] { ws.setFrontmost(otherPid); },
            "⚠️ Could not bring Stubborn to the front — the answer is on the clipboard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pid);
        ws.setFrontmost(c.pid);
        auto context = CursorContext::capture();
        c.arrange();
        clipboard.setText("mine");
        const auto outcome = run("answer", context);
        EXPECT_FALSE(outcome.pasted);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(input.pasteCount(), 0);
        EXPECT_EQ(clipboard.text(), "answer"); // for the user to paste by hand
        clock.advance(DeferredPaste::clipboardRestoreDelay);
        EXPECT_EQ(clipboard.text(), "answer");
    }
}

TEST_F(DeferredPasteTest, ClipboardThatWillNotHoldTheTextIsTriedTwiceThenPasted)
{
    auto context = captureEditor();
    ws.setFrontmost(otherPid);
    clipboard.ignoreWrites = 2;
    const auto outcome = run("answer", context);
    EXPECT_TRUE(outcome.pasted);
    EXPECT_EQ(outcome.clipboardAttempts, 2);
    EXPECT_EQ(input.pasteCount(), 1);
    EXPECT_EQ(clipboard.calls().count("setText answer"), 2);
    EXPECT_EQ(Logger::shared().getEntries("Clipboard verification failed (attempt 2)").size(), 1);
    EXPECT_FALSE(Logger::shared().getEntries("Paste wait: 101ms (attempt 2)").isEmpty());
}

TEST_F(DeferredPasteTest, AFailedShortcutLeavesTheTextOnTheClipboard)
{
    auto context = captureEditor();
    clipboard.setText("mine");
    input.failPaste = true;
    const auto outcome = run("answer", context);
    EXPECT_FALSE(outcome.pasted);
    EXPECT_EQ(outcome.status, "⚠️ Could not paste — the answer is on the clipboard");
    clock.advance(DeferredPaste::clipboardRestoreDelay);
    EXPECT_EQ(clipboard.text(), "answer");
}

TEST_F(DeferredPasteTest, AClosedWindowIsFoundAgainByTitle)
{
    auto context = captureEditor();
    context->capturedWindow.reset();
    ax.application(editorPid)->windows.removeFirst();
    auto other = ax.addWindow(editorPid, "Notes");
    auto match = ax.addWindow(editorPid, "Draft (edited)");
    ws.setFrontmost(otherPid);
    EXPECT_TRUE(run("answer", context).pasted);
    EXPECT_EQ(match->raiseCount, 1);
    EXPECT_EQ(other->raiseCount, 0);
}

TEST_F(DeferredPasteTest, OverlappingPastesGiveTheUsersClipboardBackOnceAfterTheLast)
{
    auto context = captureEditor();
    auto loan = std::make_shared<DeferredPaste::ClipboardLoan>();
    clipboard.setText("mine");
    // The second paste starts before the first one's clipboard is due back.
    EXPECT_TRUE(run("first answer", context, loan).pasted);
    EXPECT_TRUE(run("second answer", context, loan).pasted);
    EXPECT_EQ(input.pasteCount(), 2);
    EXPECT_EQ(clipboard.text(), "second answer");
    clock.advance(DeferredPaste::clipboardRestoreDelay);
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_EQ(clipboard.calls().count("setContents"), 1) << clipboard.calls().join(" | ").toStdString();

    // A later paste on its own saves the clipboard the user has then.
    clipboard.setText("copied later");
    EXPECT_TRUE(run("third answer", context, loan).pasted);
    clock.advance(DeferredPaste::clipboardRestoreDelay);
    EXPECT_EQ(clipboard.text(), "copied later");
}

TEST_F(DeferredPasteTest, AnotherWindowOfTheTargetInFrontGetsNothing)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool pasted;
    };
    const Case cases[] = {
        {"captured window in front", [] {}, true},
        {"second window of the application in front", [&] { ws.addWindow(editorPid, "Other document"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto context = captureEditor();
        c.arrange();
        clipboard.setText("mine");
        const int before = input.pasteCount();
        const auto outcome = run("answer", context);
        EXPECT_EQ(outcome.pasted, c.pasted);
        EXPECT_EQ(input.pasteCount() - before, c.pasted ? 1 : 0);
        if (!c.pasted) {
            EXPECT_EQ(outcome.status, "⚠️ Another Notes window is in front — the answer is on the clipboard");
            clock.advance(DeferredPaste::clipboardRestoreDelay);
            EXPECT_EQ(clipboard.text(), "answer");
        }
        clock.advance(DeferredPaste::clipboardRestoreDelay);
    }
}
