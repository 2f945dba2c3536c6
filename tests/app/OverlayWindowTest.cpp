#include "voice/OverlayWindow.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

namespace {

// A streaming manager as the overlay sees it.
struct Requests {
    QList<OverlayWindow::RequestSnapshot> list;
    QList<QUuid> cancelled;
    std::function<void()> onChange;

    OverlayWindow::RequestSource source()
    {
        OverlayWindow::RequestSource s;
        s.getActiveRequests = [this] { return list; };
        s.activeRequestCount = [this] {
            int n = 0;
            for (const auto &r : list)
                n += (r.status == "Processing" || r.status == "Streaming") ? 1 : 0;
            return n;
        };
        s.cancelRequest = [this](const QUuid &id) { cancelled << id; };
        s.setOnRequestsChange = [this](std::function<void()> f) { onChange = std::move(f); };
        return s;
    }
    QUuid add(const QString &uuid, const QString &status, const QString &name = "TextEdit")
    {
        const QUuid id(uuid);
        list.append({id, name, status});
        return id;
    }
};

QRect frameInBottomLeft(QWidget *view, int containerHeight)
{
    const QRect g = view->geometry();
    return QRect(g.x(), containerHeight - g.y() - g.height(), g.width(), g.height());
}

QAbstractButton *stopButton(QWidget *pill)
{
    for (QAbstractButton *b : pill->findChildren<QAbstractButton *>())
        if (b->property("tag").toInt() == 200)
            return b;
    return nullptr;
}

const QString kA = "10000000-0000-0000-0000-000000000000";
const QString kB = "20000000-0000-0000-0000-000000000000";

} // namespace

TEST(OverlayWindow, RecordingAloneIsOneSmallPillInTheCorner)
{
    Requests r;
    OverlayWindow w(r.source());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.showRecording();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(240, 44));
    const QRect frame = OverlayWindow::visibleFrame();
    EXPECT_EQ(w.geometry().left(), frame.left() + 12);
    EXPECT_EQ(w.geometry().bottom(), frame.bottom() - 12);
    EXPECT_EQ(w.statusLabel->text(), "Listening...");
    EXPECT_DOUBLE_EQ(OverlayWindow::pulseDuration(w.pulseView), 0.8);
    w.hideOverlay();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(OverlayWindow::pulseDuration(w.pulseView), 0);
}

TEST(OverlayWindow, PillsStackByRequestIdAboveTheRecordingPill)
{
    Requests r;
    OverlayWindow w(r.source());
    // Listed B first; placed by id: A lowest.
    const QUuid b = r.add(kB, "Streaming", "Mail");
    const QUuid a = r.add(kA, "Processing", "TextEdit");
    w.showRecording();
    EXPECT_EQ(w.size(), QSize(300, 156));
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[a], 156), QRect(10, 52, 280, 48));
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[b], 156), QRect(10, 108, 280, 48));
    EXPECT_FALSE(w.bgView->isHidden());

    w.endRecordingInPlace();
    EXPECT_EQ(w.size(), QSize(300, 104));
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[a], 104).y(), 0);
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[b], 104).y(), 56);
    EXPECT_TRUE(w.bgView->isHidden());
}

TEST(OverlayWindow, LevelBarsFollowTheInput)
{
    Requests r;
    OverlayWindow w(r.source());
    w.showRecording();
    w.updateAudioLevel(0);
    for (QWidget *bar : w.waveBars) {
        EXPECT_EQ(bar->height(), 4);
        EXPECT_EQ(bar->y() * 2 + bar->height(), 44); // centred on the middle line
    }
    w.updateAudioLevel(1);
    QSet<int> heights;
    for (QWidget *bar : w.waveBars) {
        EXPECT_GE(bar->height(), 12);
        EXPECT_LE(bar->height(), 24);
        heights.insert(bar->height());
    }
    EXPECT_GT(heights.size(), 3);
}

TEST(OverlayWindow, PillLookFollowsTheStatus)
{
    Requests r;
    OverlayWindow w(r.source());
    const QUuid a = r.add(kA, "Processing");
    const QUuid c = r.add(kB, "Complete");
    r.onChange();
    QWidget *pa = w.streamingViews[a];
    QWidget *pc = w.streamingViews[c];
    QWidget *dotA = pa->findChild<QWidget *>("dot");
    EXPECT_DOUBLE_EQ(OverlayWindow::pulseDuration(dotA), 0.6);
    ASSERT_NE(stopButton(pa), nullptr);
    EXPECT_EQ(stopButton(pc), nullptr);
    EXPECT_EQ(OverlayWindow::pulseDuration(pc->findChild<QWidget *>("dot")), 0);
    EXPECT_EQ(pa->property("backgroundColor").value<QColor>(), OverlayWindow::colorForStatus("Processing"));

    // Streaming keeps the running pulse; completion stops it and hides the button.
    r.list[0].status = "Streaming";
    r.onChange();
    EXPECT_EQ(w.streamingViews[a], pa); // updated in place
    EXPECT_DOUBLE_EQ(OverlayWindow::pulseDuration(dotA), 0.6);
    EXPECT_EQ(pa->property("backgroundColor").value<QColor>(), OverlayWindow::colorForStatus("Streaming"));
    r.list[0].status = "Complete";
    r.onChange();
    EXPECT_EQ(OverlayWindow::pulseDuration(dotA), 0);
    EXPECT_TRUE(stopButton(pa)->isHidden());

    // Only completed requests left: hiding orders the window out.
    w.hideOverlay();
    EXPECT_FALSE(w.isVisible());
}

TEST(OverlayWindow, StopButtonCancelsAndTheRequestLeaves)
{
    Requests r;
    OverlayWindow w(r.source());
    const QUuid a = r.add(kA, "Streaming");
    r.onChange();
    EXPECT_TRUE(w.isVisible());
    stopButton(w.streamingViews[a])->click();
    EXPECT_EQ(r.cancelled, QList<QUuid>{a});
    r.list.clear();
    r.onChange();
    EXPECT_TRUE(w.streamingViews.isEmpty());
    EXPECT_FALSE(w.isVisible());

    // A button whose identifier is not a request id does nothing.
    std::unique_ptr<QWidget> pill(w.createStreamingRequestViewFromSnapshot(QUuid(kB), "x", "Streaming"));
    QAbstractButton *stray = stopButton(pill.get());
    stray->setObjectName("not-a-uuid");
    w.stopStreamingRequest(stray);
    EXPECT_EQ(r.cancelled.size(), 1);
}

// A label too long for its pill gives up letters of the application's name, never its status: the
// user always sees what became of the answer.
TEST(OverlayWindow, ALongLabelShortensTheNameAndKeepsTheStatus)
{
    const QString longName = QStringLiteral("An Application With A Remarkably Long Name");
    struct Case {
        QString displayName;
        QString status; // the tail that must stay whole
    } cases[] = {
        {"❌ " + longName + " - Failed", " - Failed"},
        {"⚠️ " + longName + " - On the clipboard", " - On the clipboard"},
        {"✅ " + longName + " - Done (10485740)", " - Done (10485740)"},
        {"⚡ " + longName + " - 52 chars", " - 52 chars"},
    };
    Requests r;
    OverlayWindow w(r.source());
    for (const Case &c : cases) {
        r.list.clear();
        const QUuid id = r.add(kA, "Failed", c.displayName);
        r.onChange();
        QLabel *label = nullptr;
        for (QLabel *l : w.streamingViews[id]->findChildren<QLabel *>())
            if (l->property("tag").toInt() == 100)
                label = l;
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << shown.toStdString();
        // The status stays whole; the name is cut short or, where there is no room for it, left out.
        EXPECT_TRUE(shown.endsWith(c.status.mid(3))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(longName)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.displayName.left(c.displayName.indexOf(' ') + 1))) << shown.toStdString();
        EXPECT_EQ(label->property("fullText").toString(), c.displayName);
    }
    // A label that fits is shown whole.
    r.list.clear();
    const QUuid id = r.add(kB, "Failed", QStringLiteral("❌ Notes - Failed"));
    r.onChange();
    for (QLabel *l : w.streamingViews[id]->findChildren<QLabel *>()) {
        if (l->property("tag").toInt() == 100) {
            EXPECT_EQ(l->text(), QStringLiteral("❌ Notes - Failed"));
        }
    }
}
