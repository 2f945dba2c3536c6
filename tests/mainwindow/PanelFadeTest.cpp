#include "mainwindow/home/PanelFade.h"

#include "design/AnimationContext.h"
#include "design/ClockAnimation.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Card {
    QWidget host;
    QWidget *card = new QWidget(&host);
    QLabel *child = new QLabel("Today", card);

    Card()
    {
        host.resize(400, 300);
        card->setGeometry(20, 100, 200, 80);
        host.show();
    }
    double childOpacity() const
    {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(child->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
};

} // namespace

// The fade and the rise follow the program's clock: however long the machine takes, the card shows
// what the clock says, and it is at rest exactly when the clock has passed the duration.
TEST(PanelFadeTest, FadeAndRiseFollowTheProgramsClockNotTheWallClock)
{
    FakeScheduler clock;
    Card c;
    PanelFade::setTransparent(c.card);
    PanelFade::animate(c.card, 1.0, 0.3, Easing::easeOut(), QPoint(0, 12));
    EXPECT_EQ(c.card->pos(), QPoint(20, 112));
    EXPECT_DOUBLE_EQ(c.childOpacity(), 0.0);
    ASSERT_TRUE(PanelFade::rise(c.card));

    // Nothing moves it on the wall clock: while the program's clock stands still, it stays.
    drainMainQueue();
    EXPECT_FALSE(wallClockAnimationRuns(c.card));
    EXPECT_EQ(c.card->pos(), QPoint(20, 112));
    EXPECT_DOUBLE_EQ(c.childOpacity(), 0.0);

    clock.advance(0.15);
    EXPECT_GT(c.card->y(), 100);
    EXPECT_LT(c.card->y(), 112);
    EXPECT_GT(c.childOpacity(), 0.0);
    EXPECT_LT(c.childOpacity(), 1.0);

    clock.advance(0.15);
    EXPECT_EQ(c.card->pos(), QPoint(20, 100));
    EXPECT_EQ(c.child->graphicsEffect(), nullptr);  // fully shown: the effect is gone
    EXPECT_FALSE(PanelFade::rise(c.card));
    EXPECT_TRUE(ClockAnimation::runningUnder(c.card).isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c.card->findChildren<ClockAnimation *>().isEmpty());
}

TEST(PanelFadeTest, FadeOutEndsHiddenAndACardDeletedMidwayStopsItsTweens)
{
    FakeScheduler clock;
    {
        Card c;
        PanelFade::animate(c.card, 0.0, 0.2, Easing::standard());
        clock.advance(0.2);
        EXPECT_DOUBLE_EQ(c.childOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(PanelFade::alpha(c.card), 0.0);
        EXPECT_EQ(c.card->pos(), QPoint(20, 100));  // no rise asked for
    }
    {
        Card c;
        PanelFade::animate(c.card, 1.0, 0.3, Easing::easeOut(), QPoint(0, 12));
        clock.advance(0.1);
        delete c.card;
        c.card = nullptr;
    }
    clock.advance(1);  // the deleted card's frames no longer run
    EXPECT_EQ(clock.pendingTimers(), 0);
}
