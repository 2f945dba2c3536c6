/*
 * Draws the card entirely through its layer: the constructor sets the resting look, and the hooks
 * called by HoverControl move between resting, lifted and pressed. Hovering changes background,
 * shadow and scale, while a press changes the scale alone, so the lifted shadow stays during a
 * click.
 */
#include "design/HoverCardView.h"

#include "design/Geometry.h"

namespace {
// The card's shadow at rest and lifted.
void setShadow(Layer *layer, bool lifted)
{
    layer->setShadowOpacity(lifted ? 0.16 : 0.08);
    // With y upwards, 2 at rest and 6 when lifted become -2 and -6 in Qt's coordinates.
    layer->setShadowOffset(flipOffset(QPointF(0, lifted ? 6 : 2)));
    layer->setShadowRadius(lifted ? 16 : 8);
}
} // namespace

HoverCardView::HoverCardView(QWidget *parent)
    : HoverControl<QWidget>(parent)
{
    layer()->setBackgroundColor(m_normal);
    layer()->setCornerRadius(m_cornerRadius);
    layer()->setShadowColor(Qt::black);
    setShadow(layer(), false);
}

void HoverCardView::setCornerRadius(qreal r)
{
    m_cornerRadius = r;
    layer()->setCornerRadius(r);
}

void HoverCardView::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    // While the card is hovered the colour is only stored; animateHover(false) applies it when the
    // pointer leaves.
    if (!isHovered())
        layer()->setBackgroundColor(c);
}

void HoverCardView::animateHover(bool hovered)
{
    AnimationContext::runAnimationGroup(0.2, Easing::easeOut(), [&] {
        // Without a valid hover colour the background is left as it is, and only shadow and scale
        // show the lift.
        if (!hovered)
            layer()->setBackgroundColor(m_normal);
        else if (hoverBackgroundColor.isValid())
            layer()->setBackgroundColor(hoverBackgroundColor);
        setShadow(layer(), hovered);
        layer()->setScale(hovered ? 1.01 : 1.0);
    });
}

void HoverCardView::animatePressed()
{
    AnimationContext::runAnimationGroup(0.08, [&] { layer()->setScale(0.98); });
}

void HoverCardView::animateReleased()
{
    // A card entered with enableHoverLift off is not marked hovered, so it returns to 1.0 rather
    // than 1.01.
    AnimationContext::runAnimationGroup(0.1, [&] { layer()->setScale(isHovered() ? 1.01 : 1.0); });
}
