/*
 * Centres the logo in a small square, asking for it at 44 points: 48 less the 2-point margin on
 * both sides.
 */
#include "design/SidebarLogoView.h"

#include "design/AppLogoHelper.h"
#include "design/ImageView.h"

#include <QVBoxLayout>

SidebarLogoView::SidebarLogoView(QWidget *parent)
    : QWidget(parent)
    , m_logoImageView(new ImageView)
{
    setGeometry(0, 0, 48, 48);
    m_logoImageView->setImage(AppLogoHelper::logo(44, devicePixelRatioF()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    // The image view is created without a parent; adding it to this layout makes it a child of the
    // widget.
    layout->addWidget(m_logoImageView);
}
