/*
 * Checks the overlay window's size, pill placement, level bars, colours, stop buttons and label
 * shortening against a hand-written request source. A test puts snapshots into the fake's list,
 * fires the callback the window registered, and reads the resulting pills straight from the
 * window's own members. Stop clicks travel the other way and end up in the fake's record of
 * cancelled ids. The fake is declared before the window in each test, because the window's
 * callbacks point back into it. Pills, labels and buttons are found by id, by numeric "tag"
 * property or by object name.
 */
#include "voice/OverlayWindow.h"
#include "design/DesignColors.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSet>
#include <QTextBoundaryFinder>

namespace {

// A streaming manager as the overlay sees it.
struct Requests {
    // What the window reads on its next refresh. Changing it does nothing by itself; the test has
    // to call onChange afterwards, or call a window method that lays the pills out again.
    QList<OverlayWindow::RequestSnapshot> list;
    QList<QUuid> cancelled;
    // Empty until a window has been built on source(). Calling it earlier would throw
    // std::bad_function_call, so the tests construct the window first.
    std::function<void()> onChange;

    // The lambdas capture this, so the object must neither move nor die while a window still holds
    // the source.
    OverlayWindow::RequestSource source()
    {
        OverlayWindow::RequestSource s;
        s.getActiveRequests = [this] { return list; };
        // Finished requests stay in the list but don't count here. With one "Streaming" and one
        // "Complete" entry the list has two items and the count is 1, which lets a test show pills
        // while nothing is active.
        s.activeRequestCount = [this] {
            int n = 0;
            for (const auto &r : list)
                n += (r.status == "Processing" || r.status == "Streaming") ? 1 : 0;
            return n;
        };
        // Only records the id. The request stays listed until the test removes it, so the click
        // and the pill's departure can be checked separately.
        s.cancelRequest = [this](const QUuid &id) { cancelled << id; };
        s.setOnRequestsChange = [this](std::function<void()> f) { onChange = std::move(f); };
        return s;
    }
    // Fills the first three snapshot fields and leaves the others at their defaults; a test that
    // needs the application name or the warning flag sets the list directly. It doesn't notify the
    // window.
    QUuid add(const QString &uuid, const QString &status, const QString &name = "TextEdit")
    {
        const QUuid id(uuid);
        list.append({id, name, status});
        return id;
    }
};

// Turns Qt's top-down y into the distance from the container's bottom edge. In a window 156 high,
// a pill 48 high at y 56 gives 156 - 56 - 48 = 52.
QRect frameInBottomLeft(QWidget *view, int containerHeight)
{
    const QRect g = view->geometry();
    return QRect(g.x(), containerHeight - g.y() - g.height(), g.width(), g.height());
}

// Returns null when the pill has no such button, which is a valid outcome for a pill first built
// as finished.
QAbstractButton *stopButton(QWidget *pill)
{
    for (QAbstractButton *b : pill->findChildren<QAbstractButton *>())
        if (b->property("tag").toInt() == 200)
            return b;
    return nullptr;
}

QLabel *pillLabel(QWidget *pill)
{
    for (QLabel *l : pill->findChildren<QLabel *>())
        if (l->property("tag").toInt() == 100)
            return l;
    return nullptr;
}

// Collects the distinct user-visible characters of a text; order and repeats are lost. An emoji
// joined from several code points counts as one entry, so half of it would show up as a different
// one.
QSet<QString> graphemes(const QString &text)
{
    QSet<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        out.insert(text.mid(from, finder.position() - from));
        from = finder.position();
    }
    return out;
}

// The two ids differ in their first digit so that kA sorts before kB, which the stacking test
// depends on.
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
    // QRect::bottom() is top + height - 1 for both rectangles, so the missing pixel cancels out
    // and the margin is a true 12.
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
    // Height from the bottom: 44 for the recording pill, 8 of gap, 48 for A, 8 of gap, 48 for B,
    // 156 in all. The width is the 280 of a request pill plus 10 on either side.
    EXPECT_EQ(w.size(), QSize(300, 156));
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[a], 156), QRect(10, 52, 280, 48));
    EXPECT_EQ(frameInBottomLeft(w.streamingViews[b], 156), QRect(10, 108, 280, 48));
    EXPECT_FALSE(w.bgView->isHidden());

    w.endRecordingInPlace();
    // Without the recording pill and its gap the stack drops by 52: 48 + 8 + 48 = 104.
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
        // Doubling y avoids a division: a bar 4 high must sit at y 20, since 2 * 20 + 4 = 44.
        EXPECT_EQ(bar->y() * 2 + bar->height(), 44); // centred on the middle line
    }
    w.updateAudioLevel(1);
    QSet<int> heights;
    for (QWidget *bar : w.waveBars) {
        EXPECT_GE(bar->height(), 12);
        EXPECT_LE(bar->height(), 24);
        heights.insert(bar->height());
    }
    // At least four different heights are needed, so bars that all rise by the same amount would
    // fail.
    EXPECT_GT(heights.size(), 3);
}

TEST(OverlayWindow, PillLookFollowsTheStatus)
{
    Requests r;
    OverlayWindow w(r.source());
    const QUuid a = r.add(kA, "Processing");
    const QUuid c = r.add(kB, "Complete");
    r.onChange();
    // These pointers are used again after later updates, which works only while the window changes
    // a pill in place instead of rebuilding it.
    QWidget *pa = w.streamingViews[a];
    QWidget *pc = w.streamingViews[c];
    QWidget *dotA = pa->findChild<QWidget *>("dot");
    EXPECT_DOUBLE_EQ(OverlayWindow::pulseDuration(dotA), 0.6);
    ASSERT_NE(stopButton(pa), nullptr);
    // A pill first built as "Complete" has no button at all, while one that becomes "Complete"
    // later keeps its button hidden. Hence null here and isHidden() further down.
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
    // The button's object name carries the request id, so overwriting it leaves
    // stopStreamingRequest nothing it can use. The count checked below is still 1 from the earlier
    // click.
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
        // No callback runs between clearing and adding, so the window sees the same id with a new
        // label, not a request that left and came back.
        r.list.clear();
        const QUuid id = r.add(kA, "Failed", c.displayName);
        r.onChange();
        QLabel *label = nullptr;
        for (QLabel *l : w.streamingViews[id]->findChildren<QLabel *>())
            if (l->property("tag").toInt() == 100)
                label = l;
        ASSERT_NE(label, nullptr);
        // The tail is compared without its leading " - ", because the separator may go together
        // with a name that is dropped entirely.
        const QString shown = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << shown.toStdString();
        // The status stays whole; the name is cut short or, where there is no room for it, left out.
        EXPECT_TRUE(shown.endsWith(c.status.mid(3))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(longName)) << shown.toStdString();
        // The text up to and including the first space is the status icon, which has to survive
        // the cut as well.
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

// What the pill says at its real width: an answer left on the clipboard is a warning in a colour of
// its own, a failure is red, and a label too long for the pill gives up the application's name
// first, then the words after the status's count; the status word and its count stay readable,
// "…" marks the cut and no character is cut in half. A screen reader reads the whole label.
TEST(OverlayWindow, APillSaysWhatBecameOfTheAnswerReadablyAtItsWidth)
{
    // QColor equality includes alpha, so the plain design colour would not match a pill painted at
    // 0.9 opacity.
    auto alpha = [](QColor c) {
        c.setAlphaF(0.9f);
        return c;
    };
    // Each picture is several code points held together by a joiner, so a cut made by counting
    // code units could leave a broken half.
    const QString coder = QStringLiteral("👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻 Studio");
    struct Case {
        const char *name;
        QString app;
        QString displayName;
        QString status;
        bool warning;
        QColor colour;
        // Parts are searched for separately, so whatever lies between or after them may be
        // shortened. "characters" in the "kept part of it" row is left out for that reason.
        QStringList readable; // whole in the drawn label
    } cases[] = {
        {"left on the clipboard", "Mousepad", "⚠️ Mousepad - On the clipboard", "Complete", true,
            alpha(DesignColors::orange()), {"⚠️ M", " - On the clipboard"}},
        {"kept part of it", "Mousepad", "⚠️ Mousepad kept 32,767 of 10,485,740 characters", "Complete", true,
            alpha(DesignColors::orange()), {"⚠️ ", "kept 32,767 of 10,485,740"}},
        {"nothing heard", "Mousepad", "❌ Mousepad - Nothing heard", "Failed", false, alpha(DesignColors::red()),
            {"❌ M", "Nothing heard"}},
        {"being pasted and checked", "Mousepad", "📋 Mousepad - Pasting, checking...", "Streaming", false,
            OverlayWindow::colorForStatus("Streaming"), {"📋 M", "Pasting, checking..."}},
        {"done", "Mousepad", "✅ Mousepad - Done (10485740)", "Complete", false,
            OverlayWindow::colorForStatus("Complete"), {"✅ M", "Done (10485740)"}},
        {"a name of emoji sequences", coder, "✅ " + coder + " - Done (12)", "Complete", false,
            OverlayWindow::colorForStatus("Complete"), {"✅ ", "Done (12)"}},
    };
    // A warning and a failure each look unlike a success.
    EXPECT_NE(OverlayWindow::colorForStatus("Complete", true), OverlayWindow::colorForStatus("Complete"));
    EXPECT_NE(OverlayWindow::colorForStatus("Failed"), OverlayWindow::colorForStatus("Cancelled"));
    Requests r;
    OverlayWindow w(r.source());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        r.list = {{QUuid(kA), c.displayName, c.status, c.app, c.warning}};
        r.onChange();
        // value() gives null for a missing id, which the assertion reports; operator[] would
        // insert an empty entry into the window's own map.
        QWidget *pill = w.streamingViews.value(QUuid(kA));
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->property("backgroundColor").value<QColor>(), c.colour);
        QLabel *label = pillLabel(pill);
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << shown.toStdString();
        EXPECT_LE(label->geometry().right(), 264);
        for (const QString &part : c.readable)
            EXPECT_TRUE(shown.contains(part)) << shown.toStdString() << " lacks " << part.toStdString();
        // Whatever is drawn must be a whole character of the full label, or the "…" that marks the
        // cut.
        const QSet<QString> whole = graphemes(c.displayName);
        for (const QString &g : graphemes(shown))
            EXPECT_TRUE(g == QStringLiteral("…") || whole.contains(g)) << shown.toStdString() << ": " << g.toStdString();
        EXPECT_EQ(label->accessibleName(), c.displayName);
        EXPECT_EQ(label->property("fullText").toString(), c.displayName);
        EXPECT_TRUE(LayoutCheck::cutTexts(&w).isEmpty()) << LayoutCheck::cutTexts(&w).join("\n").toStdString();
    }
}
