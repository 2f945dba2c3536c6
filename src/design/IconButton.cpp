#include "design/IconButton.h"

#include "design/DesignColors.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QLabel>
#include <QMouseEvent>

IconButton::IconButton(QWidget *parent)
    : IconButton(QString(), 16, parent)
{
}

IconButton::IconButton(const QString &icon, qreal iconSize, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_iconSize(iconSize)
    , m_tint(DesignColors::textDark())
{
    setupButton();
}

void IconButton::setupButton()
{
    if (size().isEmpty())
        resize(32, 32);
    m_layer = Layer::ensure(this);
    m_layer->setBackgroundColor(m_normal);
    m_iconView = new QLabel(this);
    m_iconView->setAlignment(Qt::AlignCenter);
    layoutButton();
}

void IconButton::layoutButton()
{
    const qreal w = width(), h = height();
    m_layer->setCornerRadius(w / 2.0);
    const qreal dx = (w - m_iconSize) / 2.0, dy = (h - m_iconSize) / 2.0;
    m_iconView->setGeometry(QRectF(dx, dy, w - 2 * dx, h - 2 * dy).toAlignedRect());
    // Proportional scaling into the image view; an unknown symbol leaves it empty.
    const int side = qMax(1, int(qMin(m_iconView->width(), m_iconView->height())));
    Symbols::apply(m_iconView, m_icon, side, m_tint);
}

void IconButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_layer)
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
    if (!m_hovered)
        m_layer->setBackgroundColor(c);
}

void IconButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.15, [&] {
        m_hovered = true;
        m_layer->setBackgroundColor(hoverBackgroundColor);
        m_layer->setScale(1.1);
    });
}

void IconButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hovered && !hoverActive(this))
        return;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.15, [&] {
        m_hovered = false;
        m_layer->setBackgroundColor(m_normal);
        m_layer->setScale(1.0);
    });
}

void IconButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.08, [&] { m_layer->setScale(0.85); });
}

void IconButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.1, [&] { m_layer->setScale(m_hovered ? 1.1 : 1.0); });
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
