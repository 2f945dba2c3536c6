/*
 * Animates the row's layer for hover, press and release, and runs the stored action on a click.
 * Hover controls the background and shadow, while a press changes the background and scale, so a
 * release has to restore both of the latter.
 */
#include "mainwindow/ClickableRowView.h"

#include "design/Geometry.h"

ClickableRowView::ClickableRowView(QWidget *parent)
    : HoverControl<QWidget>(parent),
      normalBgColor(DesignColors::bgSoft()),
      hoverBgColor(QColor::fromRgbF(0.9, 0.9, 0.9, 1.0)),
      pressedBgColor(QColor::fromRgbF(0.86, 0.86, 0.86, 1.0))
{
    // No clipping, so the shadow shows.
    layer()->setMasksToBounds(false);
}

void ClickableRowView::animateHover(bool hovered)
{
    // Without an action the row still changes colour but gets no shadow.
    const bool lifts = hovered && action;
    AnimationContext::runAnimationGroup(0.12, Easing::easeOut(), [this, hovered, lifts] {
        layer()->setBackgroundColor(hovered ? hoverBgColor : normalBgColor);
        if (!hovered) {
            // Zero opacity alone hides the shadow; its colour, offset and radius are set again on
            // the next lift.
            layer()->setShadowOpacity(0);
        } else if (lifts) {
            layer()->setShadowColor(Qt::black);
            layer()->setShadowOpacity(0.08);
            // Two points upwards.
            layer()->setShadowOffset(flipOffset(QPointF(0, 2)));
            layer()->setShadowRadius(6);
        }
    });
}

void ClickableRowView::animatePressed()
{
    AnimationContext::runAnimationGroup(0.06, Easing::easeIn(), [this] {
        layer()->setBackgroundColor(pressedBgColor);
        layer()->setScale(0.98);
    });
}

void ClickableRowView::animateReleased()
{
    AnimationContext::runAnimationGroup(0.1, Easing::easeOut(), [this] {
        // The pointer may have left during the press, so the resting colour depends on the current
        // hover state.
        layer()->setBackgroundColor(isHovered() ? hoverBgColor : normalBgColor);
        layer()->setScale(1.0);
    });
}

void ClickableRowView::clicked()
{
    // The action may rebuild the panel that owns this row: run a copy.
    const auto run = action;
    run();
}
