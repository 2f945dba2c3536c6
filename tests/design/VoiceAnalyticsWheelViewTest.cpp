#include "design/DesignColors.h"
#include "design/VoiceAnalyticsWheelView.h"
#include "DesignTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Wheel = VoiceAnalyticsWheelView;

TEST(VoiceAnalyticsWheelView, SegmentAlphasAnglesAndLabels)
{
    struct Case { QList<double> values; QList<double> alphas; };
    const Case cases[] = {
        {{0.2, 0.5, 1.0}, {0.304, 0.49, 0.8}},
        {{0, 0, 0}, {0.18, 0.18, 0.18}},
        {{2, 1}, {0.8, 0.49}},
        {{-1, 1}, {0.18, 0.8}},
    };
    for (const auto &c : cases) {
        Wheel::WheelRing ring;
        for (int i = 0; i < c.values.size(); ++i) {
            ring.keys << QString("k%1").arg(i);
            ring.labels << QString("L%1").arg(i);
        }
        ring.values = c.values;
        const auto segs = Wheel::segments(ring, QPointF(100, 100), 46, 30);
        ASSERT_EQ(segs.size(), c.alphas.size());
        for (int i = 0; i < segs.size(); ++i)
            EXPECT_NEAR(segs[i].fillAlpha, c.alphas[i], 1e-9) << i;
    }

    // Three values cap five keys and labels: three segments of 120°, the first from twelve o'clock.
    Wheel::WheelRing ring{{"a", "b", "c", "d", "e"}, {"A", "B", "C", "D", "E"}, {1, 1, 1}};
    const auto segs = Wheel::segments(ring, QPointF(100, 100), 40, 20);
    ASSERT_EQ(segs.size(), 3);
    EXPECT_NEAR(segs[0].startAngle, -M_PI / 2, 1e-9);
    EXPECT_NEAR(segs[0].endAngle - segs[0].startAngle, 2 * M_PI / 3, 1e-9);
    // Label of segment 0 sits at mid angle -30°, radius 30: right of and above the centre.
    EXPECT_NEAR(segs[0].labelCenter.x(), 100 + 30 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(segs[0].labelCenter.y(), 100 - 30 * std::sin(M_PI / 6), 1e-9);
    EXPECT_TRUE(Wheel::segments(Wheel::WheelRing{}, QPointF(), 1, 0).isEmpty());
}

TEST(VoiceAnalyticsWheelView, RingLayoutAndTagRow)
{
    ScopedDefaults defaults;
    Wheel wheel;
    EXPECT_TRUE(wheel.isFlipped());
    EXPECT_EQ(wheel.tint, DesignColors::green());
    wheel.resize(260, 260);
    wheel.tags = {"calm", "warm", "curious", "direct", "brief", "open"};
    auto l = wheel.layout();
    // Inset 10 and moved down 18: 240 wide, 240 − 26 high → d = 214.
    EXPECT_DOUBLE_EQ(l.d, 214);
    EXPECT_EQ(l.center, QPointF(130, 135));
    EXPECT_DOUBLE_EQ(l.emotionOuter, 0.46 * 214);
    EXPECT_DOUBLE_EQ(l.intentInner, 0.14 * 214);
    // y0 = 252, 252 + 18 is not below 260: no tags.
    EXPECT_TRUE(l.tagPills.isEmpty());

    // Tags show on a card taller than wide: d = 180, y0 = 218.
    wheel.resize(200, 300);
    l = wheel.layout();
    EXPECT_DOUBLE_EQ(l.d, 180);
    ASSERT_FALSE(l.tagPills.isEmpty());
    EXPECT_LE(l.tagPills.size(), 4);
    EXPECT_DOUBLE_EQ(l.tagPills[0].x(), 10);
    EXPECT_DOUBLE_EQ(l.tagPills[0].y(), 218);
    EXPECT_DOUBLE_EQ(l.tagPills[0].height(), 18);
    EXPECT_EQ(l.tagTexts[0], " calm ");
    for (int i = 1; i < l.tagPills.size(); ++i)
        EXPECT_DOUBLE_EQ(l.tagPills[i].x(), l.tagPills[i - 1].right() + 6);

    wheel.resize(400, 500);
    EXPECT_EQ(wheel.layout().tagPills.size(), 4);  // six tags, four pills at most

    // A narrow card stops once the running x passes 60 short of the right edge.
    wheel.resize(150, 300);
    l = wheel.layout();
    ASSERT_FALSE(l.tagPills.isEmpty());
    const qreal lastEnd = l.tagPills.last().right() + 6;
    EXPECT_GT(lastEnd, 150 - 60);
    for (int i = 0; i + 1 < l.tagPills.size(); ++i)
        EXPECT_LE(l.tagPills[i].right() + 6, 150 - 60);
}
