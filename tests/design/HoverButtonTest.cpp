/*
 * Sends a HoverButton synthetic enter, press, release and leave events and checks what it writes
 * to its Layer. Most expectations read the layer's target values, while presentation() gives the
 * values being shown; finishAnimations() brings the two together. Each expected look depends on
 * the events sent before it, so the order of the steps within a test matters.
 */
#include "design/HoverButton.h"
#include "design/Layer.h"
#include "PointerEvents.h"

#include <gtest/gtest.h>

TEST(HoverButton, HoverPressReleaseLeaveEndStates)
{
    HostWindow host;
    ASSERT_TRUE(host.window.isActiveWindow());
    auto *b = new HoverButton("Go", &host.window);
    b->resize(100, 30);
    b->hoverBackgroundColor = Qt::yellow;
    b->normalBackgroundColor = Qt::white;
    b->pressedBackgroundColor = Qt::gray;
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    Layer *layer = b->layer();

    sendEnter(b);
    EXPECT_TRUE(b->isHovered());
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::yellow));
    EXPECT_DOUBLE_EQ(layer->scale(), 1.02);
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.15);
    EXPECT_EQ(layer->shadowRadius(), 8);
    EXPECT_EQ(layer->shadowOffset(), QPointF(0, -2));
    // lastAnimation keeps the latest tween of a property, so its duration tells which transition
    // ran: 0.15 for the hover here, 0.08 for the press below.
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::Scale)->duration, 0.15);
    // The shadow is set directly, not tweened.
    EXPECT_DOUBLE_EQ(layer->presentation().shadowOpacity, 0.15);

    sendPress(b);
    EXPECT_DOUBLE_EQ(layer->scale(), 0.97);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::gray));
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::Scale)->duration, 0.08);
    sendRelease(b);
    EXPECT_DOUBLE_EQ(layer->scale(), 1.02);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(clicks, 1);

    sendLeave(b);
    EXPECT_FALSE(b->isHovered());
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    EXPECT_DOUBLE_EQ(layer->scale(), 1.0);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0);

    // Released after the pointer left: back to rest.
    sendPress(b);
    sendRelease(b);
    EXPECT_DOUBLE_EQ(layer->scale(), 1.0);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));

    layer->finishAnimations();
    EXPECT_DOUBLE_EQ(layer->presentation().scale, 1.0);
    EXPECT_FALSE(layer->isAnimating());
}

TEST(HoverButton, WithoutColoursOnlyScaleAndShadowChange)
{
    HostWindow host;
    auto *b = new HoverButton("Go", &host.window);
    sendEnter(b);
    sendPress(b);
    sendRelease(b);
    // No colour was assigned, so the background is still an invalid QColor after a full enter,
    // press and release; 1.02 is the hover scale the release returned to.
    EXPECT_FALSE(b->layer()->backgroundColor().isValid());
    EXPECT_DOUBLE_EQ(b->layer()->scale(), 1.02);
}

TEST(HoverButton, InactiveWindowShowsNoHover)
{
    HostWindow host(false);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Guards the setup: if the host were still active, a missing hover below would prove nothing
    // about inactive windows.
    ASSERT_FALSE(host.window.isActiveWindow());
    auto *b = new HoverButton("Go", &host.window);
    sendEnter(b);
    EXPECT_FALSE(b->isHovered());
    EXPECT_DOUBLE_EQ(b->layer()->scale(), 1.0);
}
