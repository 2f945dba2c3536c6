/*
 * Paints a rounded placeholder with a moving gradient on top. An endlessly looping animation
 * supplies the horizontal offset, and each change of its value requests a repaint. paintEvent()
 * then reads the current offset through gradientRect(), so the animation is the only state that
 * moves.
 */
#include "design/ShimmerView.h"

#include "design/AnimationContext.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

ShimmerView::ShimmerView(const QRectF &frame, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_width(frame.width())
    , m_sweep(new QVariantAnimation(this))
{
    setGeometry(frame.toAlignedRect());
    m_sweep->setStartValue(-2.0 * m_width);
    m_sweep->setEndValue(2.0 * m_width);
    m_sweep->setDuration(1500);
    m_sweep->setEasingCurve(Easing::easeInEaseOut());
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_sweep->start();
}

QColor ShimmerView::backgroundColor()
{
    return QColor::fromRgbF(0.92f, 0.93f, 0.95f, 1.0f);
}

QRectF ShimmerView::gradientRect() const
{
    const qreal tx = m_sweep->currentValue().toReal();
    // For a width of 100 the rectangle runs from -300 to 0 at the start and from 100 to 400 at the
    // end. Both lie just outside the view, so the jump back at each loop is not seen.
    return QRectF(-m_width + tx, 0, 3 * m_width, height());
}

void ShimmerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    p.setClipPath(clip);
    p.fillRect(rect(), backgroundColor());
    if (m_width <= 0)
        return;
    const QRectF g = gradientRect();
    QLinearGradient grad(g.left(), 0, g.right(), 0);
    grad.setColorAt(0.0, QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    grad.setColorAt(0.5, QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    grad.setColorAt(1.0, QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    p.fillRect(g, grad);
}
