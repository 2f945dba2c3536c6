#include "design/HoverCardView.h"

#include "design/Geometry.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"

#include <QMouseEvent>

HoverCardView::HoverCardView(QWidget *parent)
    : QWidget(parent)
    , m_layer(Layer::ensure(this))
{
    m_layer->setBackgroundColor(m_normal);
    m_layer->setCornerRadius(m_cornerRadius);
    m_layer->setShadowColor(Qt::black);
    m_layer->setShadowOpacity(0.08);
    m_layer->setShadowOffset(flipOffset(QPointF(0, 2)));
    m_layer->setShadowRadius(8);
}

void HoverCardView::setCornerRadius(qreal r)
{
    m_cornerRadius = r;
    m_layer->setCornerRadius(r);
}

void HoverCardView::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    if (!m_hovered)
        m_layer->setBackgroundColor(c);
}

void HoverCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!enableHoverLift || !hoverActive(this))
        return;
    if (onClick)
        setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.2, Easing::easeOut(), [&] {
        m_hovered = true;
        if (hoverBackgroundColor.isValid())
            m_layer->setBackgroundColor(hoverBackgroundColor);
        m_layer->setShadowOpacity(0.16);
        m_layer->setShadowOffset(flipOffset(QPointF(0, 6)));
        m_layer->setShadowRadius(16);
        m_layer->setScale(1.01);
    });
}

void HoverCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!enableHoverLift || (!m_hovered && !hoverActive(this)))
        return;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.2, Easing::easeOut(), [&] {
        m_hovered = false;
        m_layer->setBackgroundColor(m_normal);
        m_layer->setShadowOpacity(0.08);
        m_layer->setShadowOffset(flipOffset(QPointF(0, 2)));
        m_layer->setShadowRadius(8);
        m_layer->setScale(1.0);
    });
}

void HoverCardView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!onClick)
        return;
    AnimationContext::runAnimationGroup(0.08, [&] { m_layer->setScale(0.98); });
}

void HoverCardView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!onClick)
        return;
    AnimationContext::runAnimationGroup(0.1, [&] { m_layer->setScale(m_hovered ? 1.01 : 1.0); });
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
