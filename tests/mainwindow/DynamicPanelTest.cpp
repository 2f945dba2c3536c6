/*
 * Checks the home page's dynamic panel: where it sits, how its rows are laid out, how one panel
 * replaces another and how row images load. A test builds a page, asks it for a panel or a single
 * row, and reads panel state from the slot in the page context, which holds the current panel, its
 * title and its close button. Fades and time-outs run on the fake clock and move when a test
 * advances it, while the entrance slide and image decoding take real time and have to be waited
 * for.
 */
#include "calendar/AIPersonaService.h"
#include "design/DesignColors.h"
#include "design/Symbols.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeHttpPeer.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

QList<DynamicPanelItem> items(int n, bool withAction = false)
{
    QList<DynamicPanelItem> list;
    for (int i = 0; i < n; ++i) {
        DynamicPanelItem item{"📝", QString("Item %1").arg(i), QString("Sub %1").arg(i), std::nullopt, {}};
        if (withAction)
            item.action = [] {};
        list << item;
    }
    return list;
}

// Searches the whole subtree by object name; sibling rows come back in child order, which the
// position checks rely on.
QList<ClickableRowView *> rows(QWidget *panel)
{
    return panel->findChildren<ClickableRowView *>("rich-content-row");
}

// Gone from the view tree (deleted, or waiting for its deferred delete).
bool removed(const QPointer<QWidget> &panel)
{
    return !panel || !panel->parentWidget();
}

// Waits for the entrance's slide (real-time frames) to settle.
void settle(QWidget *panel)
{
    // Tweens run on the wall clock; a loaded machine may need a while.
    waitUntil([panel] { return panel->findChildren<QAbstractAnimation *>().isEmpty(); }, 10000);
}

QByteArray pngBytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The page without its background work, so only the panel's own timers run.
class PanelHomePage : public HomePage {
public:
    using HomePage::HomePage;
    void startAllBackgroundCaches() override {}
};

class DynamicPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A one-line greeting keeps the cards at their resting place.
        greeting = AIPersonaService::shared().currentPersona.greeting;
        // The persona service is shared by the whole process, so the old greeting is kept above
        // and put back in TearDown. The stub goes in before a page is built.
        AIPersonaService::shared().currentPersona.greeting = [](const QString &, int) { return QString("Hello"); };
    }
    void TearDown() override
    {
        // The page goes first, while the stubbed greeting and the context it was built on are
        // still there.
        page.reset();
        AIPersonaService::shared().currentPersona.greeting = greeting;
    }
    void build(int width, int height)
    {
        // The size is set before ensureBuilt, so the content is built for the width and height
        // under test from the start.
        page = std::make_unique<PanelHomePage>(context);
        page->resize(width, height);
        page->show();
        page->ensureBuilt();
        drainMainQueue();
    }

    FakeScheduler clock;
    std::function<QString(const QString &, int)> greeting;
    FakePageContext context;
    std::unique_ptr<HomePage> page;
    DynamicPanelSlot &slot() { return *context.slot; }
};

TEST_F(DynamicPanelTest, PanelFrameUnderTheCardsForTwoContentHeights)
{
    // Frames are written with y counted up from the bottom edge. The cards take the top 370, so a
    // page 760 high leaves 390, and 16 above and below give a panel 358 high. A page 1000 high
    // leaves 630, but the panel stops at 440 and keeps its top edge, so its bottom rises to 630 -
    // 16 - 440 = 174.
    const struct {
        int height;
        QRect bottomLeft;
    } cases[] = {{760, QRect(150, 16, 900, 358)}, {1000, QRect(150, 174, 900, 440)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        build(1200, c.height);
        page->showRichDynamicPanel("Results", items(2));
        QWidget *panel = slot().dynamicContentPanel;
        ASSERT_TRUE(panel);
        // Both clocks matter here: the fake one runs the panel's timers, then settle waits for the
        // slide, as a frame read earlier could be partway.
        clock.advance(0.3);
        settle(panel);
        const QRect g = panel->geometry();
        EXPECT_EQ(QRect(g.x(), c.height - g.y() - g.height(), g.width(), g.height()), c.bottomLeft);
        EXPECT_EQ(DynamicPanelSlot::panelFrame(1200, c.height - 370), c.bottomLeft);
        EXPECT_EQ(panel->parentWidget(), page->homeContentView);
        // Removes the old page before the next build, since both use the same context and slot.
        page.reset();
    }
    EXPECT_EQ(DynamicPanelSlot::panelFrame(1200, std::nullopt), QRect(150, 16, 900, 168));
}

TEST_F(DynamicPanelTest, RowsBadgeAndListHeight)
{
    build(1200, 800);
    // Nine items show the cut at eight rows, while the badge still gives the full count of 9. No
    // items means no badge.
    const struct {
        int items;
        int rows;
        QString badge;
    } cases[] = {{9, 8, "9"}, {3, 3, "3"}, {8, 8, "8"}, {0, 0, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.items);
        // The same page serves the four cases, so a previous panel may still be in its tree;
        // lookups therefore start from the slot's panel, not from the page.
        page->showRichDynamicPanel("Recent notes", items(c.items));
        QWidget *panel = slot().dynamicContentPanel;
        ASSERT_TRUE(panel);
        const int h = panel->height();
        EXPECT_EQ(slot().dynamicContentTitle->text(), "Recent notes");
        EXPECT_EQ(slot().dynamicContentCloseButton->geometry(), QRect(850, 8, 28, 28));
        EXPECT_EQ(Symbols::symbolName(slot().dynamicContentCloseButton), "xmark.circle.fill");
        auto *badge = panel->findChild<QLabel *>("dynamic-content-count");
        EXPECT_EQ(badge ? badge->text() : QString(), c.badge);
        // The title ends 8 short of the count badge, or where the badge would be without one.
        EXPECT_EQ(slot().dynamicContentTitle->geometry(), QRect(24, 12, badge ? 900 - 114 : 900 - 80, 22));
        if (badge) {
            // right() is the last pixel inside, hence the + 1: the title covers 24 to 809, so the
            // badge starts at 809 + 1 + 8 = 818.
            EXPECT_EQ(slot().dynamicContentTitle->geometry().right() + 1 + 8, badge->x());
        }
        const auto found = rows(panel);
        ASSERT_EQ(found.size(), c.rows);
        auto *document = panel->findChild<QWidget *>("dynamic-content-document");
        // Each row takes 76, with 12 added: eight rows make 620, three make 240. When that is less
        // than the space under the 52-high header, the document fills the space instead.
        EXPECT_EQ(document->height(), std::max(c.rows * 76 + 12, h - 52));
        // Rows that scroll leave the scroll bar its room instead of running under it.
        auto *scroll = panel->findChild<QScrollArea *>();
        const int bar = c.rows * 76 + 12 > h - 52
            ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar())
            : 0;
        EXPECT_EQ(document->width(), 900 - bar);
        for (int i = 0; i < c.rows; ++i) {
            // A 72-high row plus a gap of 4 gives the step of 76, so row 2 starts at 8 + 152 =
            // 160.
            EXPECT_EQ(found[i]->geometry(), QRect(20, 8 + 76 * i, 860 - bar, 72));
            EXPECT_EQ(found[i]->findChild<QLabel *>("rich-row-title")->text(), QString("Item %1").arg(i));
        }
        EXPECT_EQ(panel->findChild<QScrollArea *>()->geometry(), QRect(0, 52, 900, h - 52));
    }
}

TEST_F(DynamicPanelTest, TheCountBadgeAppearsWithItsPanelNotBefore)
{
    build(1200, 800);
    page->showRichDynamicPanel("Recent notes", items(3));
    QWidget *panel = slot().dynamicContentPanel;
    ASSERT_TRUE(panel);
    auto *badge = panel->findChild<QLabel *>("dynamic-content-count");
    ASSERT_TRUE(badge);
    // Fully transparent while the panel starts its fade, like the title beside it.
    auto *badgeFade = qobject_cast<QGraphicsOpacityEffect *>(badge->graphicsEffect());
    auto *titleFade = qobject_cast<QGraphicsOpacityEffect *>(slot().dynamicContentTitle->graphicsEffect());
    ASSERT_TRUE(badgeFade);
    ASSERT_TRUE(titleFade);
    EXPECT_EQ(badgeFade->opacity(), 0.0);
    EXPECT_EQ(titleFade->opacity(), 0.0);
}

TEST_F(DynamicPanelTest, ShowWithinTheFadeLeavesTheNewPanelLiveAndClosable)
{
    build(1200, 800);
    page->showRichDynamicPanel("First", items(1));
    QPointer<QWidget> first = slot().dynamicContentPanel;
    clock.advance(0.3);
    page->hideDynamicPanel();
    EXPECT_TRUE(slot().dynamicContentVisible);  // fading still counts as visible
    clock.advance(0.1);
    page->showRichDynamicPanel("Second", items(2));
    QPointer<QWidget> second = slot().dynamicContentPanel;
    EXPECT_NE(first, second);
    // This is 0.25 s after the hide. The end of the old fade must take away its own panel alone,
    // not clear the slot that now belongs to the second one.
    clock.advance(0.15);  // the first fade ends
    drainMainQueue();
    EXPECT_TRUE(removed(first));
    EXPECT_EQ(slot().dynamicContentPanel, second);
    EXPECT_TRUE(slot().dynamicContentVisible);
    EXPECT_EQ(PanelFade::alpha(second), 1.0);

    slot().dynamicContentCloseButton->click();
    EXPECT_EQ(PanelFade::alpha(second), 0.0);
    clock.advance(0.2);
    drainMainQueue();
    EXPECT_TRUE(removed(second));
    EXPECT_FALSE(slot().dynamicContentPanel);
    EXPECT_FALSE(slot().dynamicContentVisible);

    // Hide with no panel changes nothing.
    const quint64 generation = slot().generation;
    page->hideDynamicPanel();
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(slot().generation, generation);

    // Showing while a panel is live fades it out and installs the new one at once.
    page->showDynamicPanel("A", {{"📅", "Standup", "10:00 AM", {}}});
    QPointer<QWidget> a = slot().dynamicContentPanel;
    // An empty list still puts up a panel, and it takes the slot at once while A fades.
    page->showDynamicPanel("B", {});
    EXPECT_NE(slot().dynamicContentPanel, a);
    clock.advance(0.2);
    drainMainQueue();
    EXPECT_TRUE(removed(a));
    EXPECT_TRUE(slot().dynamicContentPanel);
    EXPECT_EQ(slot().dynamicContentTitle->text(), "B");
}

TEST_F(DynamicPanelTest, RowWithAndWithoutAction)
{
    build(1200, 800);
    int clicks = 0;
    const struct {
        bool action;
        // The wider margin leaves room for the arrow: 400 - 68 - 32 = 300, so the title ends at
        // 368, 6 before the arrow at 374. Without an action it is 322 wide and ends at 390.
        int rightMargin;
        QColor subtitle;
    } cases[] = {{true, 32, DesignColors::blue()}, {false, 10, DesignColors::textMuted()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        DynamicPanelItem item{"🧠", "A long enough title", "sub", std::nullopt, {}};
        if (c.action)
            item.action = [&clicks] { ++clicks; };
        std::unique_ptr<ClickableRowView> row(page->createRichContentRow(item, 400));
        EXPECT_EQ(row->geometry(), QRect(0, 0, 400, 72));
        auto *title = row->findChild<QLabel *>("rich-row-title");
        auto *subtitle = row->findChild<QLabel *>("rich-row-subtitle");
        EXPECT_EQ(title->geometry(), QRect(68, 12, 400 - 68 - c.rightMargin, 38));
        EXPECT_EQ(subtitle->geometry(), QRect(68, 50, 400 - 68 - c.rightMargin, 16));
        EXPECT_EQ(subtitle->palette().color(QPalette::WindowText), c.subtitle);
        auto *arrow = row->findChild<QLabel *>("rich-row-arrow");
        EXPECT_EQ(arrow != nullptr, c.action);
        if (arrow) {
            EXPECT_EQ(arrow->geometry(), QRect(374, 29, 14, 14));
            EXPECT_EQ(Symbols::symbolName(arrow), "arrow.up.right");
        }
        EXPECT_TRUE(row->findChild<QWidget *>("rich-row-tile"));
        EXPECT_FALSE(row->findChild<QWidget *>("rich-row-thumbnail"));
        EXPECT_EQ(bool(row->action), c.action);
    }
}

TEST_F(DynamicPanelTest, ThumbnailsLoadOffTheMainThreadAndFailuresLeaveTheGreySquare)
{
    build(1200, 800);
    FakeHttpPeer peer;
    peer.route("GET", "/ok.png", FakeReply::text(pngBytes(300), 200, "image/png"));
    peer.route("GET", "/missing.png", FakeReply::text("no", 404));
    peer.route("GET", "/slow.png", FakeReply::text(pngBytes(20), 200, "image/png").withDelay(30));
    peer.route("GET", "/huge.png", FakeReply::text(QByteArray(6 * 1024 * 1024, 'x'), 200, "image/png"));
    FakeReply chunked = FakeReply::text({}, 200, "image/png");
    // A whole valid PNG comes first, so decoding just the part that has arrived would give an
    // image; the row must stay grey. The total is a little over 6 MiB, spread over three chunks.
    chunked.chunks = {pngBytes(20), QByteArray(3 * 1024 * 1024, 'x'), QByteArray(3 * 1024 * 1024, 'x')};
    chunked.chunkInterval = 0.01;
    peer.route("GET", "/chunked.png", chunked);
    peer.route("GET", "/garbage.png", FakeReply::text("not an image", 200, "image/png"));

    const struct {
        QString address;
        bool thumbnail;  // a grey square (else the emoji tile)
        bool image;      // an image arrives
    } cases[] = {
        {peer.url("/ok.png").toString(), true, true},
        {peer.url("/missing.png").toString(), true, false},
        {peer.url("/slow.png").toString(), true, false},
        {peer.url("/huge.png").toString(), true, false},
        {peer.url("/chunked.png").toString(), true, false},
        {peer.url("/garbage.png").toString(), true, false},
        {"file:///etc/hostname", false, false},
        {"http://", false, false},
        {"not a url", false, false},
        {"", false, false},
    };
    QList<DynamicPanelItem> list;
    for (const auto &c : cases)
        list << DynamicPanelItem{"📰", c.address, "", c.address, {}};
    // A panel shows eight rows at most, so the last two items get rows of their own; shown[i] then
    // still matches cases[i].
    page->showRichDynamicPanel("News", list.mid(0, 8));
    QList<ClickableRowView *> shown = rows(slot().dynamicContentPanel);
    std::unique_ptr<ClickableRowView> extra1(page->createRichContentRow(list[8], 600));
    std::unique_ptr<ClickableRowView> extra2(page->createRichContentRow(list[9], 600));
    shown << extra1.get() << extra2.get();
    ASSERT_EQ(shown.size(), 10);

    // A row removed before its image arrives is simply left out.
    std::unique_ptr<ClickableRowView> gone(page->createRichContentRow(list[0], 600));
    gone.reset();

    auto *ok = shown[0]->findChild<QLabel *>("rich-row-thumbnail");
    ASSERT_TRUE(ok);
    // Waited for before the clock moves, because the jump below could also time out this fetch if
    // it were still running.
    ASSERT_TRUE(waitUntil([&] { return !ok->pixmap().isNull(); }, 10000));
    EXPECT_NE(ok->property("thumbnailDecodeThread").value<quintptr>(), quintptr(QThread::currentThread()));
    // The 300-pixel image has been scaled down to the 56 tile in device pixels: at a ratio of 2
    // the limit is 113. The + 1 allows for rounding.
    EXPECT_LE(ok->pixmap().width(), int(56 * ok->devicePixelRatioF()) + 1);
    // Past the 10 s time-out of the slow one (the client's deadlines run on the fake clock).
    clock.advance(10.5);
    // Every fetch has ended and the images decoded from them have reached their tiles.
    for (const QString path : {"/ok.png", "/missing.png", "/slow.png", "/huge.png", "/chunked.png", "/garbage.png"})
        ASSERT_TRUE(peer.waitForExchanges(1, path)) << path.toStdString();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // The order counts: replies first, then the decoding pool, then the queue that carries results
    // to the labels. A wrongly accepted image would show up by now.
    drainMainQueue();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(cases[i].address.toStdString());
        auto *thumb = shown[i]->findChild<QLabel *>("rich-row-thumbnail");
        EXPECT_EQ(thumb != nullptr, cases[i].thumbnail);
        EXPECT_EQ(shown[i]->findChild<QWidget *>("rich-row-tile") != nullptr, !cases[i].thumbnail);
        if (thumb) {
            EXPECT_EQ(thumb->geometry(), QRect(10, 8, 56, 56));
            EXPECT_EQ(!thumb->pixmap().isNull(), cases[i].image);
            // Images push the text right: 10 + 56 + 12 = 78, against 68 beside an emoji tile.
            EXPECT_EQ(shown[i]->findChild<QLabel *>("rich-row-title")->x(), 78);
        }
    }
}

} // namespace
