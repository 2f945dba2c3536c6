#include "design/HoverButton.h"

#include "design/Geometry.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"

#include <QMouseEvent>

HoverButton::HoverButton(QWidget *parent)
    : HoverButton(QString(), parent)
{
}

HoverButton::HoverButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_layer(Layer::ensure(this))
{
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    if (!hoverActive(this))
        return;
    setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.15, Easing::easeOut(), [&] {
        m_hovered = true;
        if (hoverBackgroundColor.isValid())
            m_layer->setBackgroundColor(hoverBackgroundColor);
        m_layer->setScale(hoverScale);
        AnimationContext::performWithoutAnimation([&] {
            m_layer->setShadowColor(Qt::black);
            m_layer->setShadowOpacity(0.15);
            m_layer->setShadowOffset(flipOffset(QPointF(0, 2)));
            m_layer->setShadowRadius(8);
        });
    });
}

void HoverButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (!m_hovered && !hoverActive(this))
        return;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.15, Easing::easeOut(), [&] {
        m_hovered = false;
        if (normalBackgroundColor.isValid())
            m_layer->setBackgroundColor(normalBackgroundColor);
        m_layer->setScale(1.0);
        AnimationContext::performWithoutAnimation([&] { m_layer->setShadowOpacity(0); });
    });
}

void HoverButton::mousePressEvent(QMouseEvent *event)
{
    AnimationContext::runAnimationGroup(0.08, Easing::easeIn(), [&] {
        if (pressedBackgroundColor.isValid())
            m_layer->setBackgroundColor(pressedBackgroundColor);
        m_layer->setScale(pressedScale);
    });
    QPushButton::mousePressEvent(event);
}

void HoverButton::mouseReleaseEvent(QMouseEvent *event)
{
    AnimationContext::runAnimationGroup(0.1, Easing::easeOut(), [&] {
        const QColor &colour = m_hovered ? hoverBackgroundColor : normalBackgroundColor;
        if (colour.isValid())
            m_layer->setBackgroundColor(colour);
        m_layer->setScale(m_hovered ? hoverScale : 1.0);
    });
    QPushButton::mouseReleaseEvent(event);
}
