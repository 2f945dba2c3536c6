/*
 * Shows a row's state by its layer's background alone, choosing between the normal, hover and
 * pressed colours as HoverControl reports them.
 */
#include "design/HoverRowView.h"

HoverRowView::HoverRowView(QWidget *parent)
    : HoverControl<QWidget>(parent)
{
    layer()->setBackgroundColor(m_normal);
}

void HoverRowView::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    // A hovered row keeps its hover colour; the new one appears when the pointer leaves.
    if (!isHovered())
        layer()->setBackgroundColor(c);
}

void HoverRowView::animateHover(bool hovered)
{
    AnimationContext::runAnimationGroup(0.12, [&] {
        layer()->setBackgroundColor(hovered ? hoverBackgroundColor : m_normal);
    });
}

void HoverRowView::animatePressed()
{
    AnimationContext::runAnimationGroup(0.06, [&] { layer()->setBackgroundColor(pressedBackgroundColor); });
}

void HoverRowView::animateReleased()
{
    AnimationContext::runAnimationGroup(0.1, [&] {
        // HoverControl calls this before clicked(), so the row has left its pressed colour when
        // onClick runs.
        layer()->setBackgroundColor(isHovered() ? hoverBackgroundColor : m_normal);
    });
}
