/*
 * Supplies the colours, scale and shadow for the hover states that HoverControl detects. The mouse
 * handlers replace HoverControl's own: they set the pressed or released look, then call
 * QPushButton directly, which decides whether a click happened. Both read isHovered() or the
 * stored colours at the time of the event, so a changed colour shows at the next transition.
 */
#include "design/HoverButton.h"

#include "design/Geometry.h"

HoverButton::HoverButton(QWidget *parent)
    : HoverButton(QString(), parent)
{
}

HoverButton::HoverButton(const QString &text, QWidget *parent)
    : HoverControl<QPushButton>(text, parent)
{
}

void HoverButton::animateHover(bool hovered)
{
    Layer *l = layer();
    AnimationContext::runAnimationGroup(0.15, Easing::easeOut(), [&] {
        const QColor &colour = hovered ? hoverBackgroundColor : normalBackgroundColor;
        if (colour.isValid())
            l->setBackgroundColor(colour);
        l->setScale(hovered ? hoverScale : 1.0);
        AnimationContext::performWithoutAnimation([&] {
            // This return leaves only the inner lambda; colour and scale were already set above
            // it.
            if (!hovered) {
                l->setShadowOpacity(0);
                return;
            }
            l->setShadowColor(Qt::black);
            l->setShadowOpacity(0.15);
            // The offset is given with y upwards, so (0, 2) becomes (0, -2) in Qt's coordinates.
            l->setShadowOffset(flipOffset(QPointF(0, 2)));
            l->setShadowRadius(8);
        });
    });
}

void HoverButton::mousePressEvent(QMouseEvent *event)
{
    AnimationContext::runAnimationGroup(0.08, Easing::easeIn(), [&] {
        if (pressedBackgroundColor.isValid())
            layer()->setBackgroundColor(pressedBackgroundColor);
        layer()->setScale(pressedScale);
    });
    QPushButton::mousePressEvent(event);
}

void HoverButton::mouseReleaseEvent(QMouseEvent *event)
{
    AnimationContext::runAnimationGroup(0.1, Easing::easeOut(), [&] {
        // A release goes back to the hover look if the pointer's entry was registered, otherwise
        // to rest.
        const QColor &colour = isHovered() ? hoverBackgroundColor : normalBackgroundColor;
        if (colour.isValid())
            layer()->setBackgroundColor(colour);
        layer()->setScale(isHovered() ? hoverScale : 1.0);
    });
    // Comes last because it can emit clicked(): the handlers then run with the released look
    // already set.
    QPushButton::mouseReleaseEvent(event);
}
