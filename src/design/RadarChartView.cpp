/*
 * Draws a radar chart in two steps: geometry() turns the labels, datasets and options into
 * finished shapes in Qt coordinates, and paintEvent() strokes and fills those shapes without
 * placing anything itself. The geometry is not stored but computed afresh for each paint from the
 * public fields. Those fields have no setters, so whoever changes one must also call update() to
 * see it.
 */
#include "design/RadarChartView.h"

#include "design/DesignTypography.h"
#include "design/Geometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

RadarChartView::RadarChartView(QWidget *parent)
    : QWidget(parent)
    , gridColor(QColor::fromRgbF(0.667f, 0.667f, 0.667f, 0.3f))
    , labelColor(QColor::fromRgbF(0, 0, 0, 0.85f))
{
}

QFont RadarChartView::labelFont() const
{
    return useEmojiLabels ? DesignTypography::systemFont(14) : DesignTypography::systemFont(9, QFont::Medium);
}

QFont RadarChartView::legendFont()
{
    return DesignTypography::systemFont(10, QFont::Medium);
}

QColor RadarChartView::secondaryLabelColor()
{
    return QColor::fromRgbF(0, 0, 0, 0.5f);
}

RadarChartView::Geometry RadarChartView::geometry() const
{
    Geometry g;
    const int n = int(axisLabels.size());
    if (n == 0)
        return g;
    const qreal W = width(), H = height();
    // The legend strip takes the lowest 20 points while y grows upwards. At H = 200 the chart area
    // spans y 20 to 200, which becomes 0 to 180 once flipped.
    const qreal L = showLegend ? 20 : 0;
    // Computed with y upwards, then flipped.
    const QRectF area(0, L, W, H - L);
    const QPointF c = area.center();
    const qreal margin = useEmojiLabels ? 30 : 25;
    // The margin leaves room for the axis labels outside the outer ring. A 50-point square with
    // legend and text labels gives min(50, 30) / 2 - 25 = -10, so nothing is drawn.
    const qreal R = std::min(area.width(), area.height()) / 2.0 - margin;
    if (R <= 0)
        return g;
    // With four axes, i = 0 gives -90 degrees, straight down while y grows upwards, and i = 1
    // gives 0 degrees, to the right.
    auto at = [&](int i, qreal r) {
        const qreal theta = 2 * M_PI * i / n - M_PI / 2;
        return flipPoint(QPointF(c.x() + r * std::cos(theta), c.y() + r * std::sin(theta)), H);
    };
    g.drawn = true;
    g.chartArea = flipRect(area, H);
    g.center = flipPoint(c, H);
    g.radius = R;
    for (qreal level : {0.25, 0.5, 0.75, 1.0}) {
        QPolygonF ring;
        for (int i = 0; i < n; ++i)
            ring << at(i, level * R);
        g.grid << ring;
    }
    const QFontMetricsF fm(labelFont());
    const qreal labelDistance = R + (useEmojiLabels ? 18 : 12);
    for (int i = 0; i < n; ++i) {
        g.axes << QLineF(g.center, at(i, R));
        const QSizeF s(fm.horizontalAdvance(axisLabels[i]), fm.height());
        const QPointF anchor = at(i, labelDistance);
        g.labelRects << QRectF(anchor.x() - s.width() / 2, anchor.y() - s.height() / 2, s.width(), s.height());
    }
    for (int d = 0; d < datasets.size(); ++d) {
        const auto &values = datasets[d].values;
        // A dataset needs exactly one value per axis or it is left out. The positions in series
        // then no longer match datasets, so drawnDatasets keeps the link: with dataset 1 left out
        // it holds {0, 2}, and series[1] takes its colour from datasets[2].
        if (values.isEmpty() || values.size() != n)
            continue;
        QPolygonF poly;
        // Values outside the scale are clamped: 1.4 lands on the outer ring and -0.2 at the
        // centre.
        for (int i = 0; i < n; ++i)
            poly << at(i, qBound(0.0, values[i], 1.0) * R);
        g.drawnDatasets << d;
        g.series << poly;
    }
    if (showLegend && !datasets.isEmpty()) {
        const QRectF legend(0, 0, W, L);
        g.legendArea = flipRect(legend, H);
        const QFontMetricsF lf(legendFont());
        qreal total = 0;
        for (const auto &ds : datasets)
            total += lf.horizontalAdvance(ds.label) + 12 + 16;
        total -= 16;
        qreal x = legend.center().x() - total / 2;
        const qreal y = legend.y() + (L - 12) / 2;
        // Datasets left out of the chart still get an entry here, so legend indexes match datasets
        // directly.
        for (const auto &ds : datasets) {
            g.legendDots << flipRect(x, y + 3, 6, 6, H);
            g.legendLabels << flipRect(x + 10, y, 100, 12, H);
            x += lf.horizontalAdvance(ds.label) + 10 + 16;
        }
    }
    return g;
}

void RadarChartView::paintEvent(QPaintEvent *)
{
    const Geometry g = geometry();
    if (!g.drawn)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(gridColor, 0.5));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF &ring : g.grid)
        p.drawPolygon(ring);
    p.setFont(labelFont());
    for (int i = 0; i < g.axes.size(); ++i) {
        p.setPen(QPen(gridColor, 0.5));
        p.drawLine(g.axes[i]);
        p.setPen(labelColor);
        p.drawText(g.labelRects[i], Qt::AlignCenter | Qt::TextDontClip, axisLabels[i]);
    }
    for (int k = 0; k < g.series.size(); ++k) {
        const QColor color = datasets[g.drawnDatasets[k]].color;
        QColor fill = color;
        fill.setAlphaF(0.3f);
        QPainterPath path;
        path.addPolygon(g.series[k]);
        // addPolygon() leaves the path open; without this the outline would lack the edge from the
        // last axis back to the first.
        path.closeSubpath();
        p.fillPath(path, fill);
        p.strokePath(path, QPen(color, 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const QPointF &pt : g.series[k])
            p.drawEllipse(QRectF(pt.x() - 2, pt.y() - 2, 4, 4));
        p.setBrush(Qt::NoBrush);
    }
    p.setFont(legendFont());
    for (int i = 0; i < g.legendDots.size(); ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(datasets[i].color);
        p.drawEllipse(g.legendDots[i]);
        p.setPen(secondaryLabelColor());
        p.drawText(g.legendLabels[i], Qt::AlignLeft | Qt::AlignVCenter, datasets[i].label);
    }
}
