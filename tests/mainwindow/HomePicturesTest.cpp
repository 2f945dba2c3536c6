/*
 * Paints the home page offscreen and checks pixel colours and widget positions against the layout
 * it should have. Both tests follow one order: seed the fakes, build the page at 1200 by 800,
 * advance the fake clock, drain the main queue, open the panel under test, wait for animations to
 * end, and only then take the picture. The first test covers the plain dashboard and then the rich
 * results panel below the cards. The second covers the research panel that floats over the
 * dashboard.
 */
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/HomePage.h"
#include "research/ResearchPanelView.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeHttpPeer.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QAbstractAnimation>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The page as Qt paints it offscreen; set QUOVELL_SCREENSHOT_DIR to keep the pictures.
QImage picture(QWidget *page, const QString &name)
{
    QImage image(page->size(), QImage::Format_ARGB32);
    image.fill(DesignColors::bgSoft());
    // Only DrawChildren is passed, so the page's own window background is not painted and the fill
    // above shows wherever no child covers it.
    page->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/home-" + name + ".png");
    return image;
}

// Returns PNG bytes of a 240 by 160 picture with a centred white block, leaving a coloured border
// of 60 pixels at the sides and 40 above and below.
QByteArray photo(const QColor &color)
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(60, 40, 120, 80, Qt::white);
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void settleAnimations(QWidget *root)
{
    // Waits for the animation objects to be gone, not merely stopped: a finished animation that
    // still exists below the root keeps this waiting.
    waitUntil([root] { return root->findChildren<QAbstractAnimation *>().isEmpty(); });
}

CalendarEvent event(const QString &title, const QDateTime &start)
{
    CalendarEvent e;
    e.title = title;
    e.startDate = start;
    // Each event lasts 30 minutes, so one starting at 9:30 ends at 10:00.
    e.endDate = start.addSecs(1800);
    return e;
}

TEST(HomePicturesTest, DashboardWithThreeEventsAndWithTheResultsPanel)
{
    // Declared before the page so that it is destroyed after it.
    FakeScheduler clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime));
    FakePageContext context;
    context.defaults.setString("vesk_user_name", "Ada Lovelace");
    HomePage page(context);
    page.resize(1200, 800);
    page.show();
    page.ensureBuilt();
    clock.advance(0.5);
    drainMainQueue();
    const QDate today = clock.now().toLocalTime().date();
    page.updateHomeCalendarCard({event("Standup with the platform team", QDateTime(today, QTime(9, 30))),
                                 event("Design review", QDateTime(today, QTime(11, 0))),
                                 event("1:1 with Grace", QDateTime(today, QTime(15, 45)))});
    settleAnimations(&page);

    const QImage home = picture(&page, "dashboard");
    // Both cards are white and stand on the soft background; the chip row is centred in its card.
    const QRect calendar = page.homeCalendarCard->geometry();
    const QRect quick = page.homeQuickActionsCard->geometry();
    EXPECT_EQ(home.pixelColor(calendar.center() + QPoint(100, 60)), QColor(Qt::white));
    EXPECT_EQ(home.pixelColor(quick.left() + 20, quick.bottom() - 20), QColor(Qt::white));
    const auto *first = page.homeQuickActionsCard->findChild<QWidget *>("chip-news");
    const auto *last = page.homeQuickActionsCard->findChild<QWidget *>("chip-gmail");
    // The left margin plus the right edge of the last chip equals the card width only when both
    // margins match. The tolerance of 1 allows for an odd pixel that cannot be split.
    EXPECT_NEAR(first->x() + (last->x() + last->width()), quick.width(), 1);
    EXPECT_NE(home.pixelColor(quick.topLeft() + first->geometry().center()), QColor(Qt::white));

    FakeHttpPeer peer;
    peer.route("GET", "/a.png", FakeReply::text(photo(QColor(40, 110, 200)), 200, "image/png"));
    peer.route("GET", "/b.png", FakeReply::text(photo(QColor(220, 120, 30)), 200, "image/png"));
    QList<DynamicPanelItem> items{
        {"📰", "Markets rally as central bank holds rates steady for the third month running", "Reuters · 12 min ago",
         peer.url("/a.png").toString(), [] {}},
        {"📰", "New battery chemistry doubles the range of city buses", "The Verge · 1 h ago",
         peer.url("/b.png").toString(), [] {}},
        {"📝", "Grocery list", "Yesterday", std::nullopt, {}},
    };
    page.showRichDynamicPanel("Latest news", items);
    QWidget *panel = context.slot->dynamicContentPanel;
    ASSERT_TRUE(panel);
    clock.advance(0.3);
    const auto thumbs = panel->findChildren<QLabel *>("rich-row-thumbnail");
    // The third item has no picture address, so three rows give two thumbnails.
    ASSERT_EQ(thumbs.size(), 2);
    // The pictures come over HTTP and arrive later than the rows, so the page may not be painted
    // before both are there.
    ASSERT_TRUE(waitUntil([&] { return !thumbs[0]->pixmap().isNull() && !thumbs[1]->pixmap().isNull(); }));
    settleAnimations(&page);
    const QImage withPanel = picture(&page, "panel");
    // The panel lies under the cards, white, across the column.
    EXPECT_GE(panel->y(), calendar.bottom() + 16);
    EXPECT_EQ(panel->x(), calendar.x());
    // QRect::right() is left plus width minus one, hence the added 1.
    EXPECT_EQ(panel->width(), quick.right() - calendar.left() + 1);
    EXPECT_EQ(withPanel.pixelColor(panel->geometry().bottomLeft() + QPoint(300, -12)), QColor(Qt::white));
}

TEST(HomePicturesTest, ResearchSidePanelOverTheDashboard)
{
    FakeScheduler clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime));
    UserDefaults defaults;
    // The standard defaults point at a local object. The inner block destroys the page first, then
    // the pointer is reset before that object goes away.
    UserDefaults::setStandard(&defaults);
    FakeAgent agent;
    FakeBackend backend;
    FakePageContext context;
    context.defaults.setString("vesk_user_name", "Ada Lovelace");
    {
        HomePage page(context);
        page.resize(1200, 800);
        page.show();
        page.ensureBuilt();
        clock.advance(0.5);
        drainMainQueue();
        agent.researchEvents({
            {{"step_type", "searching"}, {"title", "Searching for how tides work"}, {"detail", "3 queries"}},
            {{"step_type", "reading"}, {"title", "Reading NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}},
            {{"step_type", "summarizing"}, {"title", "Summarizing"},
             {"summary", "Tides are the rise and fall of sea levels caused by the Moon's and the Sun's pull."},
             {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}}}}},
        });
        page.showResearchPanel("How do tides work?");
        ResearchPanelView *panel = page.researchPanel;
        ASSERT_TRUE(panel);
        // Fake time moves only when advanced, so each poll pushes it by 0.1 s and then runs what
        // was queued.
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(0.1);
            drainMainQueue();
            return !context.completedResearch.isEmpty();
        }));
        clock.advance(1);
        settleAnimations(&page);
        const QImage image = picture(&page, "research-panel");
        // Centred over the content, 30 points below the middle, above the cards and white.
        EXPECT_EQ(panel->geometry(), QRect(350, (800 - 400) / 2 + 30, 500, 400));
        EXPECT_TRUE(panel->isVisible());
        // childAt returns the topmost visible child at that point, so a card lying over the panel
        // would be found here instead of the panel or one of its parts.
        QWidget *top = page.homeContentView->childAt(panel->geometry().center());
        EXPECT_TRUE(top == panel || panel->isAncestorOf(top));
        EXPECT_EQ(image.pixelColor(panel->geometry().bottomLeft() + QPoint(6, -20)), QColor(Qt::white));
        ASSERT_TRUE(panel->summaryCard());
        EXPECT_TRUE(panel->summaryCard()->isVisible());
    }
    UserDefaults::setStandard(nullptr);
}

} // namespace
