/*
 * Keeps a centred label with the symbol's picture on a round layer. Each change of symbol, icon
 * size, tint or widget size goes through layoutButton(), which recomputes the corner radius, the
 * label's frame and the picture together. Hover and press only touch the layer's colour and scale,
 * so they need no new layout.
 */
#include "design/IconButton.h"

#include "design/DesignColors.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QLabel>

IconButton::IconButton(QWidget *parent)
    : IconButton(QString(), 16, parent)
{
}

IconButton::IconButton(const QString &icon, qreal iconSize, QWidget *parent)
    : HoverControl<QWidget>(parent)
    , m_icon(icon)
    , m_iconSize(iconSize)
    , m_tint(DesignColors::textDark())
{
    setupButton();
}

void IconButton::setupButton()
{
    layer()->setBackgroundColor(m_normal);
    m_iconView = new QLabel(this);
    m_iconView->setAlignment(Qt::AlignCenter);
    // Qt's default child size is no circle: take our own until the owner sizes us.
    resize(sizeHint());
    // Called directly because a widget that is not yet shown gets its resize event only when it is
    // shown.
    layoutButton();
}

void IconButton::layoutButton()
{
    const qreal w = width(), h = height();
    // Half the width makes a circle only when width and height are equal, as with the 32 by 32
    // size hint.
    layer()->setCornerRadius(w / 2.0);
    const qreal dx = (w - m_iconSize) / 2.0, dy = (h - m_iconSize) / 2.0;
    // For a width of 32 and an icon of 16, dx is 8 and the label is 16 wide. For a width of 33, dx
    // is 8.5, and the span from 8.5 to 24.5 is widened to whole pixels, 8 to 25, giving 17.
    m_iconView->setGeometry(QRectF(dx, dy, w - 2 * dx, h - 2 * dy).toAlignedRect());
    // Proportional scaling into the image view; an unknown symbol leaves it empty.
    const int side = qMax(1, int(qMin(m_iconView->width(), m_iconView->height())));
    Symbols::apply(m_iconView, m_icon, side, m_tint);
}

void IconButton::resizeEvent(QResizeEvent *event)
{
    HoverControl<QWidget>::resizeEvent(event);
    // The label is null until setupButton() makes it, and layoutButton() uses it unchecked.
    if (m_iconView)
        layoutButton();
}

void IconButton::setIcon(const QString &symbol)
{
    m_icon = symbol;
    layoutButton();
}

void IconButton::setIconSize(qreal size)
{
    m_iconSize = size;
    layoutButton();
}

void IconButton::setTintColor(const QColor &c)
{
    m_tint = c;
    layoutButton();
}

void IconButton::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    // Under the pointer the colour is only stored, and shows once the pointer leaves.
    if (!isHovered())
        layer()->setBackgroundColor(c);
}

void IconButton::animateHover(bool hovered)
{
    AnimationContext::runAnimationGroup(0.15, [&] {
        layer()->setBackgroundColor(hovered ? hoverBackgroundColor : m_normal);
        layer()->setScale(hovered ? 1.1 : 1.0);
    });
}

void IconButton::animatePressed()
{
    AnimationContext::runAnimationGroup(0.08, [&] { layer()->setScale(0.85); });
}

void IconButton::animateReleased()
{
    AnimationContext::runAnimationGroup(0.1, [&] { layer()->setScale(isHovered() ? 1.1 : 1.0); });
}

void IconButton::clicked()
{
    // The check is needed here because isClickable() is true even without a callback.
    if (onClick)
        onClick();
}
