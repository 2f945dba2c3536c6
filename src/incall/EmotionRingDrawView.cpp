/*
 * Turns a map of emotion weights into a donut chart. layoutFor() does all the arithmetic without
 * touching the widget: it normalises the weights, lays the segments end to end and picks the
 * centre emotion. paintEvent() computes that layout anew on each paint and draws it from back to
 * front: segments, labels, white disc, centre emoji.
 */
#include "incall/EmotionRingDrawView.h"

#include "design/DesignTypography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
double weightOf(const QMap<QString, double> &weights, BehaviorEmotion e)
{
    // A missing key and a weight that isn't finite both count as 0, so neither can upset the total
    // or the comparison.
    const double w = weights.value(rawValue(e), 0.0);
    return std::isfinite(w) ? w : 0.0;
}

QPointF onCircle(const QPointF &centre, double radius, double degrees)
{
    const double rad = degrees * M_PI / 180.0;
    // Angles grow counter-clockwise while screen y grows downwards, hence the minus: 90 degrees
    // gives the point straight above the centre.
    return {centre.x() + radius * std::cos(rad), centre.y() - radius * std::sin(rad)};
}
}

EmotionRingDrawView::EmotionRingDrawView(QWidget *parent) : QWidget(parent) {}

BehaviorEmotion EmotionRingDrawView::centreEmotion(const QMap<QString, double> &weights)
{
    // Starting from neutral and replacing only on a strictly greater weight means neutral wins any
    // tie it is part of. Between two others that tie, the one listed first wins.
    BehaviorEmotion best = BehaviorEmotion::neutral;
    double bestWeight = weightOf(weights, best);
    for (BehaviorEmotion e : allBehaviorEmotions()) {
        if (weightOf(weights, e) > bestWeight) {
            best = e;
            bestWeight = weightOf(weights, e);
        }
    }
    return best;
}

EmotionRingDrawView::Layout EmotionRingDrawView::layoutFor(const QMap<QString, double> &weights, const QSizeF &size)
{
    Layout l;
    l.centre = QPointF(size.width() / 2.0, size.height() / 2.0);
    // A 100 × 100 ring gets an outer radius of 48, an inner one of 24 and a disc of 23.
    l.outerRadius = 0.5 * std::min(size.width(), size.height()) - 2;
    l.innerRadius = 0.5 * l.outerRadius;
    l.discRadius = l.innerRadius - 1;
    l.centreEmotion = centreEmotion(weights);

    double sum = 0;
    for (BehaviorEmotion e : allBehaviorEmotions())
        sum += weightOf(weights, e);
    // Weights needn't add up to 1, as each is divided by their sum. With all of them 0 the floor
    // avoids 0 / 0, no segment is made, and only the disc and the neutral emoji are drawn.
    const double total = std::max(sum, 1e-8);
    double start = 90;
    for (BehaviorEmotion e : allBehaviorEmotions()) {
        const double f = weightOf(weights, e) / total;
        // Slivers of up to 0.36 degrees are skipped without advancing the start angle, so the next
        // segment closes up and the tiny remainder stays open at the end.
        if (f <= 0.001)
            continue;
        Segment s;
        s.emotion = e;
        s.fraction = f;
        s.startAngle = start;
        // Weights 0.5 and 0.25 give fractions 2/3 and 1/3: the first segment runs from 90 through
        // 240 degrees to -150, with its label at -30, and the second covers the remaining 120.
        s.sweep = f * 360.0;
        s.hasLabel = f > 0.05;
        s.labelPoint = onCircle(l.centre, l.outerRadius + 1, start - s.sweep / 2);
        l.segments.append(s);
        start -= s.sweep;
    }
    return l;
}

void EmotionRingDrawView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The layout is in the ring's own coordinates; this shift leaves the margin around it for
    // labels reaching past the edge.
    p.translate(labelMargin, labelMargin);
    const Layout l = layoutFor(emotionWeights, QSizeF(ringSize()));
    const QRectF outer(l.centre.x() - l.outerRadius, l.centre.y() - l.outerRadius, 2 * l.outerRadius, 2 * l.outerRadius);
    const QRectF inner(l.centre.x() - l.innerRadius, l.centre.y() - l.innerRadius, 2 * l.innerRadius, 2 * l.innerRadius);
    for (const Segment &s : l.segments) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(onCircle(l.centre, l.outerRadius, s.startAngle));
        // Qt sweeps counter-clockwise for positive angles, so the outer arc runs clockwise and the
        // inner one returns the other way. The opposite directions cancel out in the hole, which
        // stays unfilled even for a single 360 degree segment.
        path.arcTo(outer, s.startAngle, -s.sweep);
        path.lineTo(onCircle(l.centre, l.innerRadius, s.startAngle - s.sweep));
        path.arcTo(inner, s.startAngle - s.sweep, s.sweep);
        path.closeSubpath();
        p.fillPath(path, info(s.emotion).color);
    }
    p.setFont(DesignTypography::systemFont(9));
    p.setPen(Qt::black);
    // Labels get their own pass after all segments, or the next segment would paint over a label
    // at its border.
    for (const Segment &s : l.segments) {
        // The label box's lower-left corner sits 6 left of and 6 below the point.
        if (s.hasLabel)
            p.drawText(QRectF(s.labelPoint.x() - 6, s.labelPoint.y() + 6 - 14, 24, 14), Qt::AlignLeft | Qt::AlignBottom,
                       info(s.emotion).emoji);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(l.centre, l.discRadius, l.discRadius);
    const QFont centreFont = DesignTypography::systemFont(16);
    p.setFont(centreFont);
    p.setPen(Qt::black);
    const QString emoji = info(l.centreEmotion).emoji;
    const QSizeF textSize = QFontMetricsF(centreFont).size(Qt::TextSingleLine, emoji);
    p.drawText(QRectF(l.centre.x() - textSize.width() / 2, l.centre.y() - textSize.height() / 2, textSize.width(),
                      textSize.height()),
               Qt::AlignCenter, emoji);
}
