#include "voice/OverlayWindow.h"

#include "support/FakeAccessibility.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeWindowSystem.h"
#include "support/TestUtil.h"
#include "voice/StreamingRequestManager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include <functional>

namespace {

// The overlay on a real streaming manager, with a desktop of fakes and a virtual clock (no typing
// happens unless the clock moves).
class OverlayWindowStreamingTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    FakeAccessibility ax;
    FakeWindowSystem ws;
    FakeSyntheticInput input;
    FakeClipboard clipboard;
    StreamingRequestManager manager; // outlives the overlay that reads it
    std::unique_ptr<OverlayWindow> overlay;

    void SetUp() override
    {
        ws.addApplication({100, "org.example.Notes", "Notes"});
        ws.addWindow(100, "Draft");
        ax.addWindow(100, "Draft");
        ax.addFocusedText(100, AXRole::textArea, "", AXTextRange{0, 0});
        ws.setFrontmost(100);
        overlay = std::make_unique<OverlayWindow>(OverlayWindow::requestSource(manager));
    }
    void TearDown() override { overlay.reset(); }

    std::shared_ptr<StreamingRequest> newRequest()
    {
        auto request = manager.createRequest(CursorContext::capture(ax));
        drainMainQueue();
        return request;
    }
    QWidget *pill(const QUuid &id) const { return overlay->streamingViews.value(id); }
    static QString label(QWidget *pill)
    {
        for (QLabel *l : pill->findChildren<QLabel *>())
            if (l->property("tag").toInt() == 100)
                return l->property("fullText").toString();
        return {};
    }
    static QAbstractButton *stopButton(QWidget *pill)
    {
        for (QAbstractButton *b : pill->findChildren<QAbstractButton *>())
            if (b->property("tag").toInt() == 200)
                return b;
        return nullptr;
    }
    static QColor colour(QWidget *pill) { return pill->property("backgroundColor").value<QColor>(); }
};

} // namespace

TEST_F(OverlayWindowStreamingTest, PillFollowsTheRequestFromProcessingToStreaming)
{
    EXPECT_FALSE(overlay->isVisible());
    auto request = newRequest();
    ASSERT_NE(pill(request->id), nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(label(pill(request->id)), "⏳ Notes - Processing...");
    EXPECT_EQ(colour(pill(request->id)), OverlayWindow::colorForStatus("Processing"));
    ASSERT_NE(stopButton(pill(request->id)), nullptr);
    EXPECT_EQ(overlay->size(), QSize(300, 48));

    QWidget *first = pill(request->id);
    manager.addChunk(QStringLiteral("Hello"), request->id);
    drainMainQueue();
    EXPECT_EQ(pill(request->id), first); // updated in place
    EXPECT_EQ(label(first), "⚡ Notes - 5 chars");
    EXPECT_EQ(colour(first), OverlayWindow::colorForStatus("Streaming"));
    EXPECT_FALSE(stopButton(first)->isHidden());
}

TEST_F(OverlayWindowStreamingTest, StopButtonCancelsTheRequestAndItsPillLeaves)
{
    auto kept = newRequest();
    auto stopped = newRequest();
    ASSERT_EQ(overlay->streamingViews.size(), 2);
    EXPECT_EQ(overlay->size(), QSize(300, 104));

    stopButton(pill(stopped->id))->click();
    EXPECT_TRUE(stopped->isCancelled());
    EXPECT_FALSE(kept->isCancelled());
    drainMainQueue();
    EXPECT_EQ(pill(stopped->id), nullptr);
    EXPECT_NE(pill(kept->id), nullptr);
    EXPECT_EQ(overlay->size(), QSize(300, 48));
    EXPECT_TRUE(overlay->isVisible());

    stopButton(pill(kept->id))->click();
    drainMainQueue();
    EXPECT_TRUE(overlay->streamingViews.isEmpty());
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(OverlayWindowStreamingTest, FinishedRequestTurnsGreenWithoutButtonAndHidingOrdersTheWindowOut)
{
    auto request = newRequest();
    overlay->showRecording();
    EXPECT_EQ(overlay->size(), QSize(300, 100));
    manager.addChunk(QStringLiteral("Done here"), request->id);
    // Typed into the field before the stream ends: Done counts what went in.
    ASSERT_TRUE(waitUntil([&] { return manager.batchesInFlight() == 0; }));
    request->complete();
    drainMainQueue();
    EXPECT_EQ(colour(pill(request->id)), OverlayWindow::colorForStatus("Complete"));
    EXPECT_TRUE(stopButton(pill(request->id))->isHidden());
    EXPECT_EQ(label(pill(request->id)), "✅ Notes - Done (9)");
    EXPECT_EQ(manager.activeRequestCount(), 0);
    overlay->hideOverlay();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(OverlayWindowStreamingTest, WindowIsCutToItsPills)
{
    auto request = newRequest();
    overlay->showRecording();
    ASSERT_EQ(overlay->size(), QSize(300, 100));
    const QRegion shape = overlay->mask();
    // Pills (request on top, recording pill below) are in; corners and the gap between them are not.
    EXPECT_TRUE(shape.contains(QPoint(150, 24)));
    EXPECT_TRUE(shape.contains(QPoint(150, 78)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(150, 51)));
    EXPECT_FALSE(shape.contains(QPoint(5, 78))); // beside the narrower recording pill

    // Once the recording look ends, its pill leaves the shape.
    overlay->hideOverlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->mask().contains(QPoint(150, 78)));
    EXPECT_TRUE(overlay->mask().contains(QPoint(150, 24)));
}

// The pill follows where the answer is: being pasted and watched, left on the clipboard (a warning
// of its own colour), or failed with what went wrong; never "Done" for those.
TEST_F(OverlayWindowStreamingTest, APillSaysWhileTheAnswerIsPastedAndWhenItDidNotLand)
{
    auto pasted = newRequest();
    manager.addChunk(QStringLiteral("Hello"), pasted->id);
    pasted->setPasting(true);
    drainMainQueue();
    EXPECT_EQ(label(pill(pasted->id)), "📋 Notes - Pasting, checking...");
    EXPECT_FALSE(stopButton(pill(pasted->id))->isHidden());
    pasted->setPasting(false);
    pasted->markOnClipboard(0, 5, QString());
    pasted->complete();
    drainMainQueue();
    EXPECT_EQ(label(pill(pasted->id)), "⚠️ Notes - On the clipboard");
    EXPECT_EQ(colour(pill(pasted->id)), OverlayWindow::colorForStatus("Complete", true));
    EXPECT_NE(colour(pill(pasted->id)), OverlayWindow::colorForStatus("Complete"));

    auto unheard = newRequest();
    unheard->setFailureReason(QStringLiteral("Nothing heard"));
    unheard->fail();
    drainMainQueue();
    EXPECT_EQ(label(pill(unheard->id)), "❌ Notes - Nothing heard");
    EXPECT_EQ(colour(pill(unheard->id)), OverlayWindow::colorForStatus("Failed"));
}

// A reply that broke off after some of its text went in is told as a warning, with where that text
// is; one that broke off before anything of it went in is a failure.
TEST_F(OverlayWindowStreamingTest, APillOfAReplyCutShortSaysWhatWentIn)
{
    struct Case {
        const char *name;
        std::function<void(StreamingRequest &)> landing;
        QString label;
        bool warning;
    };
    const Case cases[] = {
        {"typed into its field", [](StreamingRequest &r) { r.addLanded(5); }, "⚠️ Notes - Cut short (5)", true},
        {"pasted unchecked", [](StreamingRequest &r) { r.markPastedUnchecked(); }, "⚠️ Notes - On the clipboard", true},
        {"nothing went in", [](StreamingRequest &) {}, "❌ Notes - Failed", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto request = newRequest();
        request->addChunk(QStringLiteral("Hello")); // the test says where it went
        c.landing(*request);
        request->setFailureReason(QStringLiteral("Failed"));
        request->fail();
        drainMainQueue();
        EXPECT_EQ(label(pill(request->id)), c.label);
        EXPECT_EQ(request->isCutShort(), c.warning);
        EXPECT_EQ(colour(pill(request->id)), OverlayWindow::colorForStatus("Failed", c.warning));
        EXPECT_EQ(colour(pill(request->id)) == OverlayWindow::colorForStatus("Failed"), !c.warning);
    }
}
