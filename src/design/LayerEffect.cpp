/*
 * Paints a widget's captured pixels between the shadow and background below and the border above,
 * as its Layer describes them. Each changed() signal reaches layerChanged(), which refreshes the
 * bounding rectangle and then asks for a repaint. draw() reads the layer's presentation, so a
 * running tween shows step by step. The blurred shadow is kept between draws, since only some
 * changes affect it.
 */
#include "design/LayerEffect.h"

#include "design/Blur.h"
#include "design/Layer.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

LayerEffect::LayerEffect(Layer *layer)
    : m_layer(layer)
{
    connect(layer, &Layer::changed, this, &LayerEffect::layerChanged);
}

void LayerEffect::layerChanged()
{
    updateBoundingRect();
    update();
}

QRectF LayerEffect::boundingRectFor(const QRectF &rect) const
{
    if (!m_layer)
        return rect;
    const Layer::State m = m_layer->model();
    const Layer::State p = m_layer->presentation();
    // Model and presentation both count, so the area fits the two ends of a tween. Scales up to
    // 1.2 share one margin: a 100 by 40 widget with default values gets 10 for growth, 11 for
    // shadow and 10 spare, so 31 on each side.
    const qreal scale = qMax<qreal>(1.2, qMax(m.scale, p.scale));
    const qreal grow = std::max(rect.width(), rect.height()) * (scale - 1.0) / 2.0;
    const qreal shadow = 2.0 * qMax(m.shadowRadius, p.shadowRadius) + 2.0
        + qMax(qAbs(m.shadowOffset.x()) + qAbs(m.shadowOffset.y()), qAbs(p.shadowOffset.x()) + qAbs(p.shadowOffset.y()));
    const qreal margin = std::ceil(grow + shadow + 10.0 + qMax(qAbs(m.translationX), qAbs(p.translationX)));
    return rect.adjusted(-margin, -margin, margin, margin);
}

void LayerEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    // The pointer clears itself when the layer is destroyed; the widget is then drawn plain.
    if (!m_layer) {
        painter->drawPixmap(offset, pixmap);
        return;
    }
    const Layer::State s = m_layer->presentation();
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    // At most half the shorter side: 20 on a 100 by 30 widget becomes 15.
    const qreal radius = qMax<qreal>(0, qMin(s.cornerRadius, qMin(bounds.width(), bounds.height()) / 2.0));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), bounds.size()), radius, radius);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF c = bounds.center();
    // Scales about the centre. The translation is applied outside the scale, so 10 moves the
    // widget by 10 at any scale.
    painter->translate(c.x() + s.translationX, c.y());
    painter->scale(s.scale, s.scale);
    painter->translate(-c.x(), -c.y());

    QColor shadowColor = s.shadowColor;
    shadowColor.setAlphaF(qBound<qreal>(0, shadowColor.alphaF() * s.shadowOpacity, 1));
    if (shadowColor.alpha() > 0 && !bounds.isEmpty()) {
        // The key names what shapes the shadow image. The offset is left out because it only moves
        // the finished image; a new input to shadowImage must be added here or a stale shadow is
        // drawn.
        const QString key = QStringLiteral("%1x%2 r%3 c%4 %5").arg(bounds.width()).arg(bounds.height())
                                .arg(s.shadowRadius, 0, 'f', 2).arg(radius).arg(shadowColor.name(QColor::HexArgb));
        if (key != m_shadowKey) {
            m_shadow = Blur::shadowImage(shape, bounds.size(), shadowColor, s.shadowRadius, &m_shadowPad);
            m_shadowKey = key;
        }
        painter->drawImage(bounds.topLeft() + s.shadowOffset - QPointF(m_shadowPad, m_shadowPad), m_shadow);
    }
    if (s.backgroundColor.isValid() && s.backgroundColor.alpha() > 0)
        painter->fillPath(shape.translated(bounds.topLeft()), s.backgroundColor);
    if (s.masksToBounds) {
        // The inner save and restore end the clip before the border is drawn.
        painter->save();
        painter->setClipPath(shape.translated(bounds.topLeft()), Qt::IntersectClip);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    } else {
        painter->drawPixmap(offset, pixmap);
    }
    if (s.borderWidth > 0 && s.borderColor.isValid() && s.borderColor.alpha() > 0) {
        // A pen is centred on its path, so the path is inset by half the width to keep the border
        // inside: width 2 and radius 10 give an inset of 1 and a radius of 9.
        const qreal half = s.borderWidth / 2.0;
        const QRectF inner = QRectF(bounds).adjusted(half, half, -half, -half);
        const qreal r = qMax<qreal>(0, radius - half);
        painter->setPen(QPen(s.borderColor, s.borderWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(inner, r, r);
    }
    painter->restore();
}
