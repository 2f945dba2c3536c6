/*
 * Paints a card from its public fields each time it is shown or updated. layout() turns the
 * widget's size into radii and pill rectangles, segments() turns a ring's values into angles and
 * opacities, and drawRing() paints the result. Nothing is cached and the fields are plain data, so
 * after changing one the owner has to call update() to see it.
 */
#include "design/VoiceAnalyticsWheelView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QFont tagFont() { return DesignTypography::systemFont(10, QFont::Medium); }
QFont labelFont() { return DesignTypography::systemFont(11, QFont::DemiBold); }

QColor withAlpha(QColor c, qreal a)
{
    // setAlphaF() accepts only 0 to 1, so the value is clamped first.
    c.setAlphaF(float(qBound<qreal>(0, a, 1)));
    return c;
}

qreal degrees(qreal radians) { return radians * 180.0 / M_PI; }
}

VoiceAnalyticsWheelView::VoiceAnalyticsWheelView(QWidget *parent)
    : QWidget(parent)
    , tint(DesignColors::primary())
{
}

VoiceAnalyticsWheelView::Layout VoiceAnalyticsWheelView::layout() const
{
    Layout l;
    const QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10).translated(0, 18);
    // The diameter is limited by the width or by the height less the title's band. In a card of
    // 200 by 260 it is min(180, 240 - 26) = 180, which puts the centre at y = 118 and the outer
    // radius at 82.8.
    l.d = std::min(area.width(), area.height() - 26);
    l.center = QPointF(QRectF(rect()).center().x(), l.d / 2 + 28);
    l.emotionOuter = 0.46 * l.d;
    l.emotionInner = 0.3 * l.d;
    l.intentOuter = 0.28 * l.d;
    l.intentInner = 0.14 * l.d;
    const qreal y0 = l.d + 28 + 10;
    // Pills appear only if their whole row fits below the rings. At a width of 200 the row starts
    // at 218, so the card must be higher than 236. The radii are already set, so returning here
    // still gives a complete wheel.
    if (tags.isEmpty() || !(y0 + 18 < height()))
        return l;
    const QFontMetricsF fm(tagFont());
    qreal x = 10;
    for (int i = 0; i < tags.size() && i < 4; ++i) {
        const QString text = QLatin1Char(' ') + tags[i] + QLatin1Char(' ');
        // The 10 extra pixels are 5 on each side of the text, matching the offset paintEvent()
        // draws it at.
        const QRectF pill(x, y0, fm.horizontalAdvance(text) + 10, 18);
        l.tagPills << pill;
        l.tagTexts << text;
        x += pill.width() + 6;
        // Tested after a pill is placed, so the first one is kept however narrow the card; a
        // further pill must start at least 60 pixels from the right edge.
        if (x > width() - 60)
            break;
    }
    return l;
}

QList<VoiceAnalyticsWheelView::Segment> VoiceAnalyticsWheelView::segments(const WheelRing &ring, const QPointF &center,
                                                                          qreal outerRadius, qreal innerRadius)
{
    QList<Segment> out;
    // The shortest of the three lists decides, so lists of unequal length cannot be read past
    // their end.
    const int n = int(std::min({ring.keys.size(), ring.labels.size(), ring.values.size()}));
    if (n == 0)
        return out;
    double m = 1;
    for (int i = 0; i < n; ++i)
        m = i == 0 ? ring.values[i] : std::max(m, ring.values[i]);
    // The floor keeps the division below valid when all values are zero or negative; every share
    // is then 0.
    m = std::max(m, 0.0001);
    const qreal s = 2 * M_PI / n;
    const qreal r = (outerRadius + innerRadius) / 2;
    for (int i = 0; i < n; ++i) {
        // Values set the opacity, not the angle: all segments are equally wide, and the share is
        // measured against the largest value, not the sum. Values 2 and 4 give shares 0.5 and 1,
        // so alphas 0.49 and 0.8; a zero still shows at 0.18.
        const qreal share = qBound(0.0, ring.values[i] / m, 1.0);
        // Subtracting a quarter turn starts the first segment at twelve o'clock. With four
        // segments it runs from -90° to 0°, and its label sits at -45°, in the upper right.
        const qreal a = s * i - M_PI / 2;
        const qreal mid = a + s / 2;
        out << Segment{a, a + s, share * 0.62 + 0.18, ring.labels[i],
                       QPointF(center.x() + r * std::cos(mid), center.y() + r * std::sin(mid))};
    }
    return out;
}

void VoiceAnalyticsWheelView::drawRing(QPainter &p, const QPointF &center, qreal outerRadius, qreal innerRadius,
                                       const WheelRing &ring, const QColor &baseColor, const QColor &labelColor)
{
    const QRectF outer(center.x() - outerRadius, center.y() - outerRadius, 2 * outerRadius, 2 * outerRadius);
    const QRectF inner(center.x() - innerRadius, center.y() - innerRadius, 2 * innerRadius, 2 * innerRadius);
    const QFontMetricsF fm(labelFont());
    p.setFont(labelFont());
    for (const Segment &seg : segments(ring, center, outerRadius, innerRadius)) {
        // Qt's arc angles run counter-clockwise on screen: negate the clockwise angles.
        QPainterPath path;
        path.arcMoveTo(outer, -degrees(seg.startAngle));
        path.arcTo(outer, -degrees(seg.startAngle), -degrees(seg.endAngle - seg.startAngle));
        // The inner arc runs back from the end angle to the start. arcTo() joins it to the outer
        // arc with one straight side, and closing the path adds the other.
        path.arcTo(inner, -degrees(seg.endAngle), degrees(seg.endAngle - seg.startAngle));
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        p.fillPath(path, withAlpha(baseColor, seg.fillAlpha));
        p.strokePath(path, QPen(withAlpha(RLTheme::borderSubtle(), 0.7), 1));
        const QSizeF sz(fm.horizontalAdvance(seg.label), fm.height());
        p.setPen(labelColor);
        p.drawText(QRectF(seg.labelCenter.x() - sz.width() / 2, seg.labelCenter.y() - sz.height() / 2, sz.width(),
                          sz.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, seg.label);
    }
}

void VoiceAnalyticsWheelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(card, RLTheme::bgSecondary());

    p.setFont(DesignTypography::systemFont(11, QFont::DemiBold));
    p.setPen(RLTheme::textSecondary());
    // drawText() at a point takes the baseline, so the ascent is added to put the top of the text
    // 8 pixels down.
    p.drawText(QPointF(10, 8 + QFontMetricsF(p.font()).ascent()), title);

    const Layout l = layout();
    if (emotionRing)
        drawRing(p, l.center, l.emotionOuter, l.emotionInner, *emotionRing, withAlpha(tint, 0.95), RLTheme::textPrimary());
    if (intentRing)
        drawRing(p, l.center, l.intentOuter, l.intentInner, *intentRing, withAlpha(tint, 0.7), RLTheme::textMuted());

    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
    p.drawEllipse(QRectF(l.center.x() - 3, l.center.y() - 3, 6, 6));

    p.setFont(tagFont());
    for (int i = 0; i < l.tagPills.size(); ++i) {
        const QRectF pill = l.tagPills[i];
        QPainterPath path;
        path.addRoundedRect(pill, 9, 9);
        p.fillPath(path, withAlpha(tint, 0.1));
        p.strokePath(path, QPen(RLTheme::borderSubtle(), 1));
        p.setPen(RLTheme::textPrimary());
        p.drawText(QPointF(pill.x() + 5, pill.y() + 2 + QFontMetricsF(p.font()).ascent()), l.tagTexts[i]);
    }
}
