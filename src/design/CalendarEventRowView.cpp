/*
 * Gives a row its hover look on entry, a near-white background and a translucent border in the
 * event colour, and starts its return to rest on leaving. m_hovered links the two handlers.
 */
#include "design/CalendarEventRowView.h"

#include "design/DesignColors.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"

CalendarEventRowView::CalendarEventRowView(QWidget *parent)
    : QWidget(parent)
    , m_eventColor(DesignColors::primary())
{
}

void CalendarEventRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    m_hovered = true;
    if (Layer *layer = Layer::of(this)) {
        AnimationContext::runAnimationGroup(0.15, [&] {
            layer->setBackgroundColor(QColor::fromRgbF(0.98f, 0.98f, 0.98f));
            QColor border = m_eventColor;
            border.setAlphaF(0.4f);
            layer->setBorderColor(border);
        });
    }
}

void CalendarEventRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // An entry that was acted on is undone even if hoverActive() has turned false since.
    if (!m_hovered && !hoverActive(this))
        return;
    m_hovered = false;
    fadeRowToRest(this);
}
