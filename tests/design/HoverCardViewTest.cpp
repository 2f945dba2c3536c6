/*
 * Checks how a HoverCardView moves between rest, hover lift and press by sending it pointer events
 * and reading its Layer. Two settings steer the result: onClick decides whether a press has an
 * effect and whether the cursor is a pointing hand, and enableHoverLift decides whether an enter
 * counts as a hover.
 */
#include "design/HoverCardView.h"
#include "design/Layer.h"
#include "PointerEvents.h"

#include <gtest/gtest.h>

TEST(HoverCardView, RestLookAndLiftUnderThePointer)
{
    HostWindow host;
    auto *card = new HoverCardView(&host.window);
    card->resize(200, 100);
    Layer *layer = card->layer();
    EXPECT_EQ(layer->cornerRadius(), 16);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.08);
    EXPECT_EQ(layer->shadowRadius(), 8);

    card->hoverBackgroundColor = QColor(250, 250, 240);
    sendEnter(card);
    EXPECT_TRUE(card->isHovered());
    EXPECT_EQ(card->cursor().shape(), Qt::ArrowCursor);  // no onClick: no pointing hand
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.16);
    EXPECT_EQ(layer->shadowRadius(), 16);
    EXPECT_EQ(layer->shadowOffset(), QPointF(0, -6));
    EXPECT_DOUBLE_EQ(layer->scale(), 1.01);
    EXPECT_EQ(layer->backgroundColor(), QColor(250, 250, 240));
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::ShadowRadius)->duration, 0.2);

    // Presses are ignored without onClick.
    sendPress(card);
    EXPECT_DOUBLE_EQ(layer->scale(), 1.01);

    sendLeave(card);
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.08);
    EXPECT_DOUBLE_EQ(layer->scale(), 1.0);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
}

TEST(HoverCardView, ClickRuleAndDisabledLift)
{
    HostWindow host;
    auto *card = new HoverCardView(&host.window);
    card->resize(200, 100);
    card->enableHoverLift = false;
    int clicks = 0;
    card->onClick = [&] { ++clicks; };
    sendEnter(card);
    EXPECT_FALSE(card->isHovered());
    EXPECT_DOUBLE_EQ(card->layer()->scale(), 1.0);

    sendPress(card, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(card->layer()->scale(), 0.98);
    sendRelease(card, QPoint(10, 10));
    // The hover never took hold with the lift off, so the release returns to 1.0; further down,
    // with the lift on, it returns to 1.01.
    EXPECT_DOUBLE_EQ(card->layer()->scale(), 1.0);
    EXPECT_EQ(clicks, 1);

    sendPress(card, QPoint(10, 10));
    // The card is 200 wide, so x = 250 is outside it: a click needs the release inside as well as
    // the press.
    sendRelease(card, QPoint(250, 10));  // dragged out
    EXPECT_EQ(clicks, 1);

    card->enableHoverLift = true;
    // The earlier enter was turned down while the lift was off; this one arrives with it on and
    // takes hold.
    sendEnter(card);
    EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
    sendPress(card, QPoint(10, 10));
    sendRelease(card, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(card->layer()->scale(), 1.01);
    EXPECT_EQ(clicks, 2);
}
