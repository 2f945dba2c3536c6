#include "voice/ContextCapture.h"

#include "core/Dispatch.h"
#include "platform/AtspiAccessibility.h"
#include "platform/LinuxSystemAutomation.h"
#include "platform/WindowSystem.h"
#include "support/TestUtil.h"
#include "voice/ContextTargetProcess.h"
#include "voice/ContextTestPrinters.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Captures on a pool thread, as the recording trigger does, while the main loop keeps running.
CapturedContext captureInBackground()
{
    LinuxSystemAutomation automation;
    AtspiAccessibility accessibility;
    ContextCapture capture(automation, accessibility);
    CapturedContext ctx;
    std::atomic<bool> done{false};
    Dispatch::global([&] {
        ctx = capture.captureCurrentContext();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 15000));
    return ctx;
}

TEST(ContextCaptureX11, ReadsTheFocusedTextFieldOfAnotherApplication)
{
    // "brave" is selected; the emoji before it takes two UTF-16 units.
    const QString text = QStringLiteral("Hello 😀 brave new world");
    ContextTargetProcess target("Context Target", text, 9, 14);
    ASSERT_TRUE(target.waitUntilFront());

    CapturedContext ctx;
    // The application shows up on the accessibility bus a moment after its window.
    ASSERT_TRUE(waitUntil([&] {
        ctx = captureInBackground();
        return ctx.hasActiveTextInput && !ctx.selectedText.isEmpty();
    }, 15000));

    const auto front = WindowSystem::shared().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(ctx.appName, front->name);
    EXPECT_FALSE(ctx.appName.isEmpty());
    EXPECT_EQ(ctx.windowTitle, "Context Target");
    EXPECT_TRUE(ctx.hasActiveTextInput);
    EXPECT_EQ(ctx.selectedText, "brave");
    EXPECT_EQ(ctx.cursorPosition, 9);
    EXPECT_EQ(ctx.surroundingText, QStringLiteral("Hello 😀 ") + ContextCapture::cursorMarker + "brave new world");
    EXPECT_EQ(ctx.browserURL, "");
    EXPECT_EQ(ctx.documentContent, "");
}

} // namespace
