#include "design/HoverRowView.h"

#include "design/HoverSupport.h"
#include "design/Layer.h"

#include <QMouseEvent>

HoverRowView::HoverRowView(QWidget *parent)
    : QWidget(parent)
    , m_layer(Layer::ensure(this))
{
    m_layer->setBackgroundColor(m_normal);
}

void HoverRowView::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    if (!m_hovered)
        m_layer->setBackgroundColor(c);
}

void HoverRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    if (onClick)
        setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.12, [&] {
        m_hovered = true;
        m_layer->setBackgroundColor(hoverBackgroundColor);
    });
}

void HoverRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hovered && !hoverActive(this))
        return;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.12, [&] {
        m_hovered = false;
        m_layer->setBackgroundColor(m_normal);
    });
}

void HoverRowView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!onClick)
        return;
    AnimationContext::runAnimationGroup(0.06, [&] { m_layer->setBackgroundColor(pressedBackgroundColor); });
}

void HoverRowView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!onClick)
        return;
    AnimationContext::runAnimationGroup(0.1, [&] {
        m_layer->setBackgroundColor(m_hovered ? hoverBackgroundColor : m_normal);
    });
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
