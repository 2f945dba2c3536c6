/*
 * Keeps a medium logo at its own size in the middle of the view, placing it again on each resize.
 */
#include "design/LogoContainerView.h"

#include "design/InteractiveLogo.h"

LogoContainerView::LogoContainerView(QWidget *parent)
    : QWidget(parent)
    , m_logoView(new InteractiveLogo(InteractiveLogo::Size::medium, false, this))
{
    layoutLogo();
}

QSize LogoContainerView::sizeHint() const
{
    return m_logoView->sizeHint();
}

void LogoContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLogo();
}

void LogoContainerView::layoutLogo()
{
    const QSizeF s = m_logoView->intrinsicContentSize();
    // Rounds outward so half pixels cut nothing off: a logo 50 wide in 101 covers 25 to 76.
    m_logoView->setGeometry(QRectF(QPointF((width() - s.width()) / 2.0, (height() - s.height()) / 2.0), s).toAlignedRect());
}
