#include "mainwindow/ClickableRowView.h"

#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/Layer.h"

#include <QMouseEvent>

ClickableRowView::ClickableRowView(QWidget *parent)
    : QWidget(parent),
      normalBgColor(DesignColors::bgSoft()),
      hoverBgColor(QColor::fromRgbF(0.9, 0.9, 0.9, 1.0)),
      pressedBgColor(QColor::fromRgbF(0.86, 0.86, 0.86, 1.0)),
      m_layer(Layer::ensure(this))
{
    // No clipping, so the shadow shows.
    m_layer->setMasksToBounds(false);
}

bool ClickableRowView::trackingActive() const
{
    return window() && window()->isActiveWindow();
}

void ClickableRowView::enterEvent(QEnterEvent *)
{
    if (!trackingActive())
        return;
    m_isHovered = true;
    const bool lifts = bool(action);
    if (lifts)
        setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.12, Easing::easeOut(), [this, lifts] {
        m_layer->setBackgroundColor(hoverBgColor);
        if (lifts) {
            m_layer->setShadowColor(Qt::black);
            m_layer->setShadowOpacity(0.08);
            // Two points upwards (Qt's y axis points down).
            m_layer->setShadowOffset(QPointF(0, -2));
            m_layer->setShadowRadius(6);
        }
    });
}

void ClickableRowView::leaveEvent(QEvent *)
{
    if (!trackingActive())
        return;
    m_isHovered = false;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.12, Easing::easeOut(), [this] {
        m_layer->setBackgroundColor(normalBgColor);
        m_layer->setShadowOpacity(0);
    });
}

void ClickableRowView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!action)
        return;
    AnimationContext::runAnimationGroup(0.06, Easing::easeIn(), [this] {
        m_layer->setBackgroundColor(pressedBgColor);
        m_layer->setScale(0.98);
    });
}

void ClickableRowView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!action)
        return;
    AnimationContext::runAnimationGroup(0.1, Easing::easeOut(), [this] {
        m_layer->setBackgroundColor(m_isHovered ? hoverBgColor : normalBgColor);
        m_layer->setScale(1.0);
    });
    if (rect().contains(event->position().toPoint())) {
        // The action may rebuild the panel that owns this row: run a copy.
        const auto run = action;
        run();
    }
}
