#include "design/SidebarLogoView.h"

#include "design/AppLogoHelper.h"
#include "design/ImageView.h"

#include <QVBoxLayout>

SidebarLogoView::SidebarLogoView(QWidget *parent)
    : QWidget(parent)
    , m_logoImageView(new ImageView)
{
    setGeometry(0, 0, 48, 48);
    QPixmap logo = AppLogoHelper::loadLogo();
    // No picture ships with the application: the drawn logo keeps the corner from showing blank.
    if (logo.isNull())
        logo = AppLogoHelper::drawnLogo(44, devicePixelRatioF());
    m_logoImageView->setImage(logo);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_logoImageView);
}
