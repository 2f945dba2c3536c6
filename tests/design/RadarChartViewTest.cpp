/*
 * Checks the layout that RadarChartView works out from its size, labels, datasets and flags,
 * without painting anything. Each case sets those fields, calls geometry() and compares the
 * returned points, rectangles and drawn flag. With the legend on, 20 points at the bottom are set
 * aside.
 */
#include "design/RadarChartView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
void expectNear(const QPointF &a, const QPointF &b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
}
}

TEST(RadarChartView, ThreeAxesGeometryAboveTheLegendStrip)
{
    RadarChartView chart;
    chart.resize(200, 220);
    chart.axisLabels = {"A", "B", "C"};
    const auto g = chart.geometry();
    ASSERT_TRUE(g.drawn);
    EXPECT_EQ(g.chartArea, QRectF(0, 0, 200, 200));
    expectNear(g.center, QPointF(100, 100));
    // Half the 200 point square less a margin of 25 gives 75.
    EXPECT_DOUBLE_EQ(g.radius, 75);
    ASSERT_EQ(g.grid.size(), 4);
    EXPECT_EQ(g.grid[0].size(), 3);
    ASSERT_EQ(g.axes.size(), 3);
    // Axis 0 points down; the next axes follow counter-clockwise (with y upwards).
    expectNear(g.axes[0].p2(), QPointF(100, 175));
    expectNear(g.axes[1].p2(), QPointF(100 + 75 * std::cos(M_PI / 6), 100 - 75 * std::sin(M_PI / 6)));
    expectNear(g.axes[2].p2(), QPointF(100 - 75 * std::cos(M_PI / 6), 100 - 75 * std::sin(M_PI / 6)));
    // The innermost of the four rings lies at a quarter of the radius, 18.75 below the centre.
    expectNear(g.grid[0][0], QPointF(100, 100 + 0.25 * 75));
    // Labels centred 12 beyond the rim.
    expectNear(g.labelRects[0].center(), QPointF(100, 187));
    EXPECT_TRUE(g.series.isEmpty());
    EXPECT_TRUE(g.legendDots.isEmpty());
}

TEST(RadarChartView, SeriesAreClampedAndMismatchedOnesSkipped)
{
    RadarChartView chart;
    chart.resize(200, 220);
    chart.axisLabels = {"A", "B", "C"};
    // With three axes, a dataset needs three values to be drawn. The first has two and the last
    // none, so only index 1 remains.
    chart.datasets = {{{0.5, 0.5}, Qt::red, "short"}, {{1.7, -0.2, 0.5}, Qt::blue, "Profile"}, {{}, Qt::green, "empty"}};
    const auto g = chart.geometry();
    // Maps drawn series back to datasets: series[0] belongs to datasets[1].
    EXPECT_EQ(g.drawnDatasets, (QList<int>{1}));
    ASSERT_EQ(g.series.size(), 1);
    expectNear(g.series[0][0], QPointF(100, 175));  // 1.7 → outer ring
    expectNear(g.series[0][1], QPointF(100, 100));  // -0.2 → centre
    expectNear(g.series[0][2], QPointF(100 - 37.5 * std::cos(M_PI / 6), 100 - 37.5 * std::sin(M_PI / 6)));
    // Legend: one entry per series, centred in the bottom strip.
    ASSERT_EQ(g.legendDots.size(), 3);
    EXPECT_EQ(g.legendArea, QRectF(0, 200, 200, 20));
    EXPECT_DOUBLE_EQ(g.legendDots[0].y(), 220 - (4 + 3) - 6);
    EXPECT_DOUBLE_EQ(g.legendDots[0].width(), 6);
    EXPECT_LT(g.legendDots[0].x(), g.legendDots[1].x());
    // The dot is 6 wide, so its label starts 4 after it.
    EXPECT_DOUBLE_EQ(g.legendLabels[0].x(), g.legendDots[0].x() + 10);
}

TEST(RadarChartView, SmallAreasAndNoLegend)
{
    struct Case { QSize size; bool emoji; bool legend; bool drawn; double radius; };
    // The radius must be above 0 for the chart to be drawn. A 50 point square gives 25 - 25 = 0
    // and 52 gives 1; emoji labels need a margin of 30, so there the step falls between 60 and 62.
    const Case cases[] = {
        {{50, 70}, false, true, false, 0},  {{52, 72}, false, true, true, 1},
        {{60, 80}, true, true, false, 0},   {{62, 82}, true, true, true, 1},
        {{200, 200}, false, false, true, 75},
    };
    for (const auto &c : cases) {
        RadarChartView chart;
        chart.resize(c.size);
        chart.axisLabels = {"x", "y", "z", "w"};
        chart.useEmojiLabels = c.emoji;
        chart.showLegend = c.legend;
        const auto g = chart.geometry();
        EXPECT_EQ(g.drawn, c.drawn) << c.size.width();
        if (c.drawn) {
            EXPECT_DOUBLE_EQ(g.radius, c.radius) << c.size.width();
        }
    }
    // Without axis labels nothing is drawn, however large the widget.
    RadarChartView none;
    none.resize(200, 200);
    EXPECT_FALSE(none.geometry().drawn);
}
